// The window shell's path and file-access commands over a backups folder
// ("/data/backups") that is a list of names.
export interface FakeFolder {
  /** The names in the folder; null when the folder is missing. */
  files: string[] | null;
  /** Each removal, as "remove <name>". */
  calls: string[];
  failRemoveOf?: string;
  /** Listing fails as a forbidden path does. */
  broken?: boolean;
}

export const NOT_A_FOLDER_COMMAND = Symbol("not a folder command");

/** Answers one of the folder's commands, or NOT_A_FOLDER_COMMAND for any other. */
export function folderCommand(folder: FakeFolder, name: string, args: Record<string, unknown> = {}): unknown {
  switch (name) {
    case "plugin:path|resolve_directory":
      return "/data";
    case "plugin:path|join":
      return (args.paths as string[]).join("/");
    case "plugin:fs|exists":
      return folder.files !== null;
    case "plugin:fs|read_dir":
      if (folder.broken) throw "forbidden path";
      return [...folder.files!.map((n) => ({ name: n })), { name: "" }];
    case "plugin:fs|remove": {
      const n = String(args.path).replace("/data/backups/", "");
      folder.calls.push(`remove ${n}`);
      if (n === folder.failRemoveOf) throw "permission denied";
      folder.files = folder.files!.filter((f) => f !== n);
      return null;
    }
  }
  return NOT_A_FOLDER_COMMAND;
}

/** Puts a window shell of just the folder's commands in place. */
export function installFolderShell(folder: FakeFolder): void {
  const invoke = async (name: string, args: Record<string, unknown> = {}) => {
    const answer = folderCommand(folder, name, args);
    if (answer === NOT_A_FOLDER_COMMAND) throw `unexpected ${name}`;
    return answer;
  };
  Object.defineProperty(globalThis, "window", { value: { __QUENBY__: { invoke, event: {} } }, configurable: true });
}
