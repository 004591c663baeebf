// The terms on an installation with the support desk's and the updater's keys.
import { TermsWhole } from "../termsWhole";

export default function TermsSupport() {
  return <TermsWhole install={{ sealedCopy: true, updates: true }} />;
}
