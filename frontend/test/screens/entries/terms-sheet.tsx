// The terms on an installation without the installed keys: no sealed copy, no update look.
import { TermsWhole } from "../termsWhole";

export default function TermsSheet() {
  return <TermsWhole install={{ sealedCopy: false, updates: false }} />;
}
