// The terms of use: their version, the bilingual text and whether the stored
// acceptance covers this version.
import type { DbAdapter } from "../data/adapter";
import { getSetting, parseTermsAccepted, putSetting, SETTING_KEYS, TERMS_VERSION } from "../data/settings";
import { runBetweenTransactions } from "../data/transactions";
import type { Lang } from "../i18n";

export { TERMS_VERSION };

export interface Bilingual {
  en: string;
  km?: string;
}

export interface TermsSection {
  title: Bilingual;
  paragraphs: Bilingual[];
}

export const pick = (text: Bilingual, lang: Lang): string => (lang === "km" && text.km ? text.km : text.en);

export const TERMS_INTRO: Bilingual = {
  en: "Please read these terms before using Quenby. Using the software means you agree to them.",
  km: "សូមអានលក្ខខណ្ឌទាំងនេះ មុនពេលប្រើ Quenby។ ការប្រើកម្មវិធីនេះ មានន័យថាអ្នកយល់ព្រមតាមលក្ខខណ្ឌទាំងនេះ។",
};

/**
 * What this installation does that the terms must state truly: whether a
 * sealed recovery copy of the database key is made for the support desk (its
 * key is configured, or a copy was made), and whether the program looks for
 * updates (the updater has its key). Without the installed keys it does
 * neither.
 */
export interface TermsInstall {
  sealedCopy: boolean;
  updates: boolean;
}

const SEALED_COPY: Bilingual = {
  en: "The one exception is a sealed recovery copy of the database key, kept on your computer and with your backups. Only Quenby support can open it, and it is used only to help your pharmacy get back into its own data.",
  km: "ករណីលើកលែងតែមួយគត់ គឺច្បាប់ចម្លងសង្គ្រោះដែលបិទត្រានៃសោមូលដ្ឋានទិន្នន័យ ដែលរក្សាទុកនៅលើកុំព្យូទ័ររបស់អ្នក និងជាមួយការបម្រុងទុក។ មានតែផ្នែកជំនួយ Quenby ទេដែលអាចបើកវាបាន ហើយវាត្រូវបានប្រើតែដើម្បីជួយឱសថស្ថានរបស់អ្នកឱ្យចូលទិន្នន័យរបស់ខ្លួនវិញប៉ុណ្ណោះ។",
};
const NO_SEALED_COPY: Bilingual = {
  en: "Quenby on this computer gives no copy of the database key to anyone else: the owner's printed recovery sheet is the only second key to your data. Keep it safe, away from the computer; without it, data this computer can no longer unlock cannot be opened again.",
  km: "Quenby លើកុំព្យូទ័រនេះ មិនផ្តល់ច្បាប់ចម្លងនៃសោមូលដ្ឋានទិន្នន័យទៅនរណាផ្សេងទេ៖ សន្លឹកសោសង្គ្រោះដែលម្ចាស់បានបោះពុម្ព គឺជាសោទីពីរតែមួយគត់សម្រាប់ទិន្នន័យរបស់អ្នក។ សូមរក្សាវាឱ្យមានសុវត្ថិភាព ឆ្ងាយពីកុំព្យូទ័រ។ បើគ្មានវាទេ ទិន្នន័យដែលកុំព្យូទ័រនេះលែងដោះសោបាន មិនអាចបើកវិញបានទេ។",
};
const UPDATE_LOOK: Bilingual = {
  en: "Once a day Quenby looks for a new version. It installs one only when the owner chooses to, and only after checking that it is signed by Brackmoor.",
  km: "Quenby ស្វែងរកកំណែថ្មីម្តងក្នុងមួយថ្ងៃ។ វាដំឡើងកំណែថ្មី តែនៅពេលម្ចាស់ជ្រើសរើសប៉ុណ្ណោះ ហើយតែក្រោយពីពិនិត្យថាវាមានហត្ថលេខារបស់ Brackmoor។",
};
const NO_UPDATE_LOOK: Bilingual = {
  en: "Quenby on this computer does not look for new versions. A new version comes only when your pharmacy installs it.",
  km: "Quenby លើកុំព្យូទ័រនេះ មិនស្វែងរកកំណែថ្មីទេ។ កំណែថ្មីមកដល់ តែនៅពេលឱសថស្ថានរបស់អ្នកដំឡើងវាប៉ុណ្ណោះ។",
};

/**
 * The terms as this installation shows them: our own wording for each
 * subject, which the owner reviews before release. One version covers both
 * installs: the agreement is the same, and the two paragraphs only say what
 * the program does here.
 */
export const termsSections = (install: TermsInstall): readonly TermsSection[] => [
  {
    title: { en: "1. What this agreement covers", km: "1. កិច្ចព្រមព្រៀងនេះគ្របដណ្តប់អ្វីខ្លះ" },
    paragraphs: [
      {
        en: "This agreement is between your pharmacy, together with the staff who use the software, and Brackmoor, the publisher of Quenby. It covers every version of Quenby installed at your pharmacy, including later updates.",
        km: "កិច្ចព្រមព្រៀងនេះ ធ្វើឡើងរវាងឱសថស្ថានរបស់អ្នក រួមទាំងបុគ្គលិកដែលប្រើកម្មវិធី និង Brackmoor ដែលជាអ្នកបោះពុម្ពផ្សាយ Quenby។ វាគ្របដណ្តប់គ្រប់កំណែនៃ Quenby ដែលបានដំឡើងនៅឱសថស្ថានរបស់អ្នក រួមទាំងកំណែថ្មីនាពេលក្រោយ។",
      },
    ],
  },
  {
    title: { en: "3. Your data belongs to you", km: "3. ទិន្នន័យជារបស់អ្នក" },
    paragraphs: [
      {
        en: "Your sales, stock, prices and staff records stay on your pharmacy's own computer. Brackmoor does not collect them and cannot see them.",
        km: "ទិន្នន័យលក់ ស្តុក តម្លៃ និងកំណត់ត្រាបុគ្គលិករបស់អ្នក នៅលើកុំព្យូទ័ររបស់ឱសថស្ថានអ្នកផ្ទាល់។ Brackmoor មិនប្រមូល ហើយក៏មើលមិនឃើញទិន្នន័យទាំងនោះដែរ។",
      },
      install.sealedCopy ? SEALED_COPY : NO_SEALED_COPY,
      {
        en: "Quenby makes backups on your computer by itself. Keeping further copies somewhere else, safe from theft, fire or a broken disk, is your pharmacy's responsibility.",
        km: "Quenby ធ្វើការបម្រុងទុកដោយខ្លួនឯងនៅលើកុំព្យូទ័ររបស់អ្នក។ ការរក្សាច្បាប់ចម្លងបន្ថែមនៅកន្លែងផ្សេង ឱ្យមានសុវត្ថិភាពពីការលួច ភ្លើង ឬថាសខូច គឺជាទំនួលខុសត្រូវរបស់ឱសថស្ថានអ្នក។",
      },
    ],
  },
  {
    title: { en: "4. Optional usage statistics", km: "4. ស្ថិតិនៃការប្រើប្រាស់ (ស្រេចចិត្ត)" },
    paragraphs: [
      {
        en: "A later version may offer to send anonymous usage statistics. They stay off until the owner switches them on, and they never hold sales, prices, customers or staff names.",
        km: "កំណែក្រោយៗ អាចស្នើផ្ញើស្ថិតិនៃការប្រើប្រាស់ដោយអនាមិក។ វានៅបិទ រហូតដល់ម្ចាស់បើកវា ហើយវាមិនដែលមានទិន្នន័យលក់ តម្លៃ អតិថិជន ឬឈ្មោះបុគ្គលិកឡើយ។",
      },
    ],
  },
  {
    title: { en: "5. The software is a tool, not a pharmacist", km: "5. កម្មវិធីនេះជាឧបករណ៍ មិនមែនជាឱសថការីទេ" },
    paragraphs: [
      {
        en: "Quenby records and calculates. It gives no medical, pharmaceutical or legal advice, and it does not decide what may be sold to whom.",
        km: "Quenby កត់ត្រា និងគណនា។ វាមិនផ្តល់ដំបូន្មានផ្នែកវេជ្ជសាស្ត្រ ឱសថសាស្ត្រ ឬច្បាប់ឡើយ ហើយវាមិនសម្រេចថាអ្វីអាចលក់ឱ្យអ្នកណានោះទេ។",
      },
      {
        en: "Your pharmacy follows the laws that apply to it, including the rules of the Ministry of Health of the Kingdom of Cambodia.",
        km: "ឱសថស្ថានរបស់អ្នកអនុវត្តតាមច្បាប់ដែលពាក់ព័ន្ធ រួមទាំងបទប្បញ្ញត្តិរបស់ក្រសួងសុខាភិបាលនៃព្រះរាជាណាចក្រកម្ពុជា។",
      },
    ],
  },
  {
    title: { en: "6. Accuracy and reconciliation", km: "6. ភាពត្រឹមត្រូវ និងការផ្ទៀងផ្ទាត់" },
    paragraphs: [
      {
        en: "Totals and reports are plain arithmetic over the records entered. Check the records, count the drawer and count the stock regularly.",
        km: "សរុប និងរបាយការណ៍ គឺជាការគណនាធម្មតាលើកំណត់ត្រាដែលបានបញ្ចូល។ សូមពិនិត្យកំណត់ត្រា រាប់ថតលុយ និងរាប់ស្តុកជាប្រចាំ។",
      },
    ],
  },
  {
    title: { en: "7. Updates", km: "7. កំណែថ្មី" },
    paragraphs: [
      install.updates ? UPDATE_LOOK : NO_UPDATE_LOOK,
      {
        en: "An update may upgrade the database after making a backup; it never removes your data. An update may bring a new version of these terms, which you will be asked to accept.",
        km: "កំណែថ្មីអាចធ្វើឱ្យមូលដ្ឋានទិន្នន័យទាន់សម័យ ក្រោយពីធ្វើការបម្រុងទុក ហើយមិនដែលលុបទិន្នន័យរបស់អ្នកឡើយ។ កំណែថ្មីអាចនាំមកនូវលក្ខខណ្ឌទាំងនេះកំណែថ្មី ដែលអ្នកនឹងត្រូវបានស្នើឱ្យយល់ព្រម។",
      },
    ],
  },
  {
    title: { en: "8. No warranty", km: "8. គ្មានការធានា" },
    paragraphs: [
      {
        en: "Quenby is provided as it is, without warranty of any kind. As far as the law allows, Brackmoor is not liable for lost profit or for loss caused by the use of the software.",
        km: "Quenby ត្រូវបានផ្តល់ជូនតាមស្ថានភាពដែលវាមាន ដោយគ្មានការធានាប្រភេទណាមួយឡើយ។ ក្នុងកម្រិតដែលច្បាប់អនុញ្ញាត Brackmoor មិនទទួលខុសត្រូវចំពោះការបាត់បង់ប្រាក់ចំណេញ ឬការខូចខាតដែលបណ្តាលមកពីការប្រើកម្មវិធីនេះទេ។",
      },
    ],
  },
  {
    title: { en: "9. Ending the agreement", km: "9. ការបញ្ចប់កិច្ចព្រមព្រៀង" },
    paragraphs: [
      {
        en: "Your pharmacy may stop using Quenby at any time and keeps its data. Sections 3, 5, 6 and 8 still apply after the agreement ends.",
        km: "ឱសថស្ថានរបស់អ្នកអាចឈប់ប្រើ Quenby នៅពេលណាក៏បាន ហើយនៅរក្សាទិន្នន័យរបស់ខ្លួន។ ផ្នែកទី 3, 5, 6 និង 8 នៅតែអនុវត្ត ក្រោយពេលកិច្ចព្រមព្រៀងបញ្ចប់។",
      },
    ],
  },
  {
    title: { en: "10. Changes and contact", km: "10. ការផ្លាស់ប្តូរ និងទំនាក់ទំនង" },
    paragraphs: [
      {
        en: "When these terms change, Quenby shows the new terms for review before you go on.",
        km: "នៅពេលលក្ខខណ្ឌទាំងនេះផ្លាស់ប្តូរ Quenby បង្ហាញលក្ខខណ្ឌថ្មីឱ្យអ្នកពិនិត្យ មុនពេលអ្នកបន្ត។",
      },
      {
        en: "Questions go to Brackmoor or to the reseller who sold you Quenby. The laws of the Kingdom of Cambodia govern this agreement.",
        km: "សំណួរផ្សេងៗ សូមផ្ញើទៅ Brackmoor ឬទៅអ្នកលក់បន្តដែលបានលក់ Quenby ឱ្យអ្នក។ ច្បាប់នៃព្រះរាជាណាចក្រកម្ពុជាគ្រប់គ្រងកិច្ចព្រមព្រៀងនេះ។",
      },
      {
        en: "These terms are written in English and Khmer; where the two differ, the English applies. This text is a draft for the owner's review.",
        km: "លក្ខខណ្ឌទាំងនេះសរសេរជាភាសាអង់គ្លេស និងភាសាខ្មែរ។ បើភាសាទាំងពីរខុសគ្នា អត្ថបទភាសាអង់គ្លេសត្រូវអនុវត្ត។ អត្ថបទនេះជាសេចក្តីព្រាង សម្រាប់ម្ចាស់ពិនិត្យ។",
      },
    ],
  },
];

/** Whether the stored acceptance covers this version; any failure counts as not accepted. */
export async function termsAccepted(db: DbAdapter): Promise<boolean> {
  try {
    return parseTermsAccepted(await getSetting(db, SETTING_KEYS.termsAccepted));
  } catch {
    return false;
  }
}

export async function acceptTerms(db: DbAdapter, now: Date = new Date()): Promise<void> {
  const value = JSON.stringify({ v: TERMS_VERSION, at: now.toISOString() });
  await runBetweenTransactions(db, () => putSetting(db, SETTING_KEYS.termsAccepted, value));
}
