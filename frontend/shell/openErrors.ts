// The open-error reader lives beside the adapter that uses it; the shell's
// screens keep reaching it here.
export * from "../data/openErrors";
