// The roles as the staff read them. A users row from an older or edited file
// can hold any text as its role: it reads as unknown, and such a person cannot
// sign in until the owner sets a role the program knows.
import { isRole } from "../ledger/approvals";
import type { DictKey } from "../i18n";

/** The dictionary key of a role's name, "role_unknown" for one this program does not know. */
export const roleKey = (role: unknown): DictKey => (isRole(role) ? `${role}_r` : "role_unknown");
