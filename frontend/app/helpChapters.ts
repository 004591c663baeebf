// The built-in manual: its chapters with their texts in both languages side by
// side, so a translation is read next to what it translates. Every claim here
// describes what this build's screens do; change the text with the screen.
import type { Lang } from "../i18n";

/** A text in both languages; the Khmer one may be missing. */
export interface Bilingual {
  en: string;
  km?: string;
}

/**
 * What the installation the help is read on can do, as its backend reports it:
 * what the support desk can do exists only where its keys are configured.
 */
export interface Install {
  /** The support desk can get the data back: its key is configured, or a sealed copy was made. */
  support: boolean;
  /** A forgotten owner PIN can be reset with a code from the support desk; null until known. */
  ownerReset: boolean | null;
}

/** A paragraph or step; `only` names the one kind of installation it is true on. */
export interface HelpText extends Bilingual {
  only?: "support" | "sheet" | "reset" | "no-reset";
}

export interface HelpChapter {
  id: string;
  icon: string;
  title: Bilingual;
  body: HelpText[];
  steps?: HelpText[];
  after?: HelpText[];
  /** File name of the screenshot under assets/help/. */
  shot?: string;
}

/** The Khmer text when the language is Khmer and one exists, otherwise the English. */
export function pick(text: Bilingual, lang: Lang): string {
  return lang === "km" && text.km ? text.km : text.en;
}

/** The texts that are true on `install`. */
export function shownOn(texts: readonly HelpText[], install: Install): HelpText[] {
  return texts.filter((text) => {
    switch (text.only) {
      case undefined:
        return true;
      case "support":
        return install.support;
      case "sheet":
        return !install.support;
      case "reset":
        return install.ownerReset === true;
      case "no-reset":
        return install.ownerReset === false;
    }
  });
}

export const HELP_CHAPTERS: readonly HelpChapter[] = [
  {
    id: "about",
    icon: "dash",
    title: { en: "How Quenby works", km: "របៀបដែល Quenby ដំណើរការ" },
    body: [
      {
        en: "Quenby keeps all of the pharmacy's records in one database on this computer. Nothing has to go over the internet, so selling, receiving stock and closing the day all work without a connection. Only the online product look-up and the check for updates need the internet.",
        km: "Quenby រក្សាទុកកំណត់ត្រាទាំងអស់របស់ឱសថស្ថាននៅក្នុងមូលដ្ឋានទិន្នន័យតែមួយលើកុំព្យូទ័រនេះ។ គ្មានអ្វីត្រូវឆ្លងកាត់អ៊ីនធឺណិតទេ ដូច្នេះការលក់ ការទទួលទំនិញ និងការបិទថ្ងៃ ដំណើរការបានទាំងអស់ដោយគ្មានការតភ្ជាប់។ មានតែការស្វែងរកព័ត៌មានផលិតផលតាមអ៊ីនធឺណិត និងការពិនិត្យរកកំណែថ្មីប៉ុណ្ណោះ ដែលត្រូវការអ៊ីនធឺណិត។",
      },
      {
        en: "Every sale, delivery, return, count and expense is written down once and kept for good, like the lines of a ledger: a correction is a new line, never an old line rubbed out. The stock figures and the dashboard are worked out from these lines, so they always agree with what happened.",
        km: "រាល់ការលក់ ការទទួលទំនិញ ការប្រគល់ទំនិញវិញ ការរាប់ស្តុក និងចំណាយ ត្រូវបានកត់ត្រាម្តង ហើយរក្សាទុកជារៀងរហូត ដូចបន្ទាត់ក្នុងសៀវភៅបញ្ជី៖ ការកែតម្រូវគឺជាបន្ទាត់ថ្មី មិនមែនលុបបន្ទាត់ចាស់ចោលទេ។ តួលេខស្តុក និងផ្ទាំងគ្រប់គ្រង ត្រូវបានគណនាចេញពីបន្ទាត់ទាំងនេះ ដូច្នេះវាតែងតែត្រូវគ្នានឹងអ្វីដែលបានកើតឡើង។",
      },
      {
        en: "At the very first start Quenby shows its terms of use, then asks for the pharmacy's name and creates the owner's account. From then on the owner starts each day on the Dashboard: today's sales, the cash expected in the drawer, what expires soon or runs low, and the latest activity.",
        km: "នៅពេលបើកដំបូងបង្អស់ Quenby បង្ហាញលក្ខខណ្ឌប្រើប្រាស់ រួចសួររកឈ្មោះឱសថស្ថាន ហើយបង្កើតគណនីម្ចាស់។ ចាប់ពីពេលនោះ ម្ចាស់ចាប់ផ្តើមថ្ងៃនីមួយៗនៅលើផ្ទាំងគ្រប់គ្រង៖ ការលក់ថ្ងៃនេះ សាច់ប្រាក់ដែលគួរមានក្នុងថតលុយ ទំនិញដែលជិតផុតកំណត់ ឬជិតអស់ និងសកម្មភាពចុងក្រោយ។",
      },
      {
        en: "The menu lists the screens your account may open. The owner can change their order in Settings, under Menu order: everyone then sees the new order, and each role still sees only its own screens.",
        km: "ម៉ឺនុយបង្ហាញអេក្រង់ដែលគណនីរបស់អ្នកអាចបើកបាន។ ម្ចាស់អាចប្តូរលំដាប់របស់វានៅក្នុង ការកំណត់ ផ្នែក លំដាប់ម៉ឺនុយ៖ បន្ទាប់មកគ្រប់គ្នាឃើញលំដាប់ថ្មី ហើយតួនាទីនីមួយៗនៅតែឃើញតែអេក្រង់របស់ខ្លួនប៉ុណ្ណោះ។",
      },
    ],
    shot: "about.jpg",
  },
  {
    id: "accounts",
    icon: "gear",
    title: { en: "Accounts and who can do what", km: "គណនី និងអ្នកណាអាចធ្វើអ្វីបាន" },
    body: [
      {
        en: "Everyone signs in under their own name and PIN: tap your name on the sign-in screen, then type your PIN on the pad. What you do is written in the audit log under your name.",
        km: "គ្រប់គ្នាចូលប្រើក្រោមឈ្មោះ និងលេខ PIN ផ្ទាល់ខ្លួន៖ ចុចឈ្មោះរបស់អ្នកនៅលើអេក្រង់ចូលប្រើ រួចវាយលេខ PIN របស់អ្នកលើបន្ទះលេខ។ អ្វីដែលអ្នកធ្វើ ត្រូវបានកត់ក្នុងកំណត់ត្រាសវនកម្មក្រោមឈ្មោះរបស់អ្នក។",
      },
      {
        en: "There are three roles. A cashier sees the Register and Help. A pharmacist also sees Products, Inventory, Purchasing, Suppliers, Alerts and Barcodes, and can approve refunds and larger discounts. The owner sees everything, including the Dashboard, Cash & Expenses and Settings.",
        km: "មានតួនាទីបី។ អ្នកគិតលុយឃើញ ការលក់ និង ជំនួយ។ ឱសថការីឃើញបន្ថែម ផលិតផល ស្តុកទំនិញ ការទិញចូល អ្នកផ្គត់ផ្គង់ ការជូនដំណឹង និង បាកូដ ហើយអាចអនុម័តការសងប្រាក់វិញ និងការបញ្ចុះតម្លៃធំជាងនេះ។ ម្ចាស់ឃើញទាំងអស់ រួមទាំង ផ្ទាំងគ្រប់គ្រង សាច់ប្រាក់ និងចំណាយ និង ការកំណត់។",
      },
    ],
    steps: [
      {
        en: "To add a person, the owner opens Settings, Users and presses Add user: a name, a role and a PIN of 4 to 8 digits (6 to 8 for an owner). A PIN that is too easy to guess, like 1111 or 1234, is refused.",
        km: "ដើម្បីបន្ថែមមនុស្សម្នាក់ ម្ចាស់បើក ការកំណត់ › អ្នកប្រើ ហើយចុច បន្ថែមអ្នកប្រើ៖ ឈ្មោះ តួនាទី និងលេខ PIN ពី 4 ទៅ 8 ខ្ទង់ (6 ទៅ 8 ខ្ទង់សម្រាប់ម្ចាស់)។ លេខ PIN ដែលងាយទាយពេក ដូចជា 1111 ឬ 1234 មិនត្រូវបានទទួលយកទេ។",
      },
      {
        en: "To change a name or a role, press Edit. A new name shows from then on, while earlier records keep the name they were written with; a new role applies the next time the person signs in.",
        km: "ដើម្បីប្តូរឈ្មោះ ឬតួនាទី ចុច កែ។ ឈ្មោះថ្មីបង្ហាញចាប់ពីពេលនោះតទៅ ចំណែកកំណត់ត្រាមុនៗនៅរក្សាឈ្មោះដែលបានកត់ពេលនោះ។ តួនាទីថ្មីមានប្រសិទ្ធភាពនៅពេលដែលអ្នកនោះចូលប្រើលើកក្រោយ។",
      },
      {
        en: "After four wrong PINs in a row, each further wrong PIN makes the account wait before the next try: 30 seconds at first, twice as long each time, up to 15 minutes. The pad says how many tries are left and how long to wait.",
        km: "បន្ទាប់ពីវាយលេខ PIN ខុសបួនដងជាប់គ្នា រាល់ការវាយខុសបន្ថែមធ្វើឱ្យគណនីត្រូវរង់ចាំមុននឹងសាកម្តងទៀត៖ 30 វិនាទីដំបូង ហើយកើនទ្វេដងរាល់ដង រហូតដល់ 15 នាទី។ បន្ទះលេខប្រាប់ថានៅសល់ប៉ុន្មានដង និងត្រូវរង់ចាំរយៈពេលប៉ុន្មាន។",
      },
      {
        en: "Quenby locks itself when nobody uses it: after 3 minutes for an owner, 5 for a pharmacist and 10 for a cashier (a person without a PIN is not locked). The person who was signed in types their PIN again to carry on; anyone else presses Switch user.",
        km: "Quenby ចាក់សោខ្លួនឯងនៅពេលគ្មាននរណាប្រើ៖ បន្ទាប់ពី 3 នាទីសម្រាប់ម្ចាស់ 5 នាទីសម្រាប់ឱសថការី និង 10 នាទីសម្រាប់អ្នកគិតលុយ (អ្នកដែលគ្មានលេខ PIN មិនត្រូវបានចាក់សោទេ)។ អ្នកដែលកំពុងចូលប្រើ វាយលេខ PIN របស់ខ្លួនម្តងទៀតដើម្បីបន្ត។ អ្នកផ្សេងចុច ប្តូរអ្នកប្រើ។",
      },
      {
        en: "People who leave are deactivated, not deleted: press Deactivate next to their name. They can no longer sign in, and their name stays on every record they made. Activate brings the account back.",
        km: "អ្នកដែលឈប់ធ្វើការ ត្រូវបានបិទដំណើរការ មិនមែនលុបចោលទេ៖ ចុច បិទដំណើរការ នៅជាប់ឈ្មោះរបស់គេ។ គេមិនអាចចូលប្រើបានទៀតទេ ហើយឈ្មោះរបស់គេនៅលើគ្រប់កំណត់ត្រាដែលគេបានធ្វើ។ បើកដំណើរការ នាំគណនីនោះត្រឡប់មកវិញ។",
      },
      {
        en: "A person can be given No PIN. Anyone at this computer can then sign in as that person with one tap, so choose it only where that is acceptable; for an owner, Quenby first asks you to confirm that you understand what it allows.",
        km: "មនុស្សម្នាក់អាចកំណត់ គ្មានលេខ PIN បាន។ ពេលនោះ អ្នកណាក៏ដោយនៅកុំព្យូទ័រនេះ អាចចូលប្រើជាអ្នកនោះដោយចុចតែម្តង ដូច្នេះជ្រើសវាតែនៅកន្លែងដែលអាចទទួលយកបាន។ សម្រាប់ម្ចាស់ Quenby សុំឱ្យអ្នកបញ្ជាក់ជាមុនថាអ្នកយល់ពីអ្វីដែលវាអនុញ្ញាត។",
      },
      {
        only: "reset",
        en: "If an owner forgets the PIN, press Forgot PIN? on the pad. Send the reset request shown there to Quenby support with your order number at hand, type the reset code they send back, then choose a new PIN. Owners see a notice of every such reset, and it is in the audit log.",
        km: "បើម្ចាស់ភ្លេចលេខ PIN ចុច ភ្លេចលេខ PIN? លើបន្ទះលេខ។ ផ្ញើសំណើកំណត់ឡើងវិញដែលបង្ហាញនៅទីនោះទៅផ្នែកជំនួយ Quenby ដោយមានលេខបញ្ជាទិញនៅនឹងដៃ វាយលេខកូដកំណត់ឡើងវិញដែលគេផ្ញើមកវិញ រួចជ្រើសលេខ PIN ថ្មី។ ម្ចាស់ៗឃើញសេចក្តីជូនដំណឹងអំពីការកំណត់ឡើងវិញបែបនេះគ្រប់ដង ហើយវាមាននៅក្នុងកំណត់ត្រាសវនកម្ម។",
      },
      {
        only: "no-reset",
        en: "A forgotten owner PIN cannot be reset on this computer. Another owner account can still do every owner's task, so give a second trusted person one.",
        km: "លេខ PIN របស់ម្ចាស់ដែលភ្លេច មិនអាចកំណត់ឡើងវិញបាននៅលើកុំព្យូទ័រនេះទេ។ គណនីម្ចាស់មួយទៀតនៅតែអាចធ្វើកិច្ចការទាំងអស់របស់ម្ចាស់បាន ដូច្នេះសូមផ្តល់គណនីម្ចាស់មួយដល់មនុស្សទីពីរដែលអាចទុកចិត្តបាន។",
      },
      {
        en: "To change an owner's PIN, press Set PIN next to the name in Settings, Users; Quenby asks for the current PIN first. An owner whose PIN has fewer than 6 digits is asked to change it after signing in.",
        km: "ដើម្បីប្តូរលេខ PIN របស់ម្ចាស់ ចុច កំណត់លេខ PIN នៅជាប់ឈ្មោះក្នុង ការកំណត់ › អ្នកប្រើ។ Quenby សួររកលេខ PIN បច្ចុប្បន្នជាមុនសិន។ ម្ចាស់ដែលមានលេខ PIN តិចជាង 6 ខ្ទង់ ត្រូវបានស្នើឱ្យប្តូរវា បន្ទាប់ពីចូលប្រើ។",
      },
    ],
  },
  {
    id: "sell",
    icon: "pos",
    title: { en: "The register", km: "ការលក់នៅបញ្ជរ" },
    body: [
      {
        en: "The Register is where you sell. Find an item by typing part of its name, generic name or barcode in the search box, by tapping a category chip, or by scanning its barcode: a scan adds it straight to the sale.",
        km: "អេក្រង់ ការលក់ គឺជាកន្លែងដែលអ្នកលក់។ រកមុខទំនិញដោយវាយផ្នែកខ្លះនៃឈ្មោះ ឈ្មោះទូទៅ ឬបាកូដរបស់វាក្នុងប្រអប់ស្វែងរក ដោយចុចប៊ូតុងប្រភេទ ឬដោយស្កេនបាកូដរបស់វា៖ ការស្កេនបញ្ចូលវាទៅក្នុងការលក់ភ្លាម។",
      },
      {
        en: "Quenby takes stock from the batch that expires first, so older stock goes out before newer. Expired batches, and batches taken off sale, are never sold.",
        km: "Quenby យកស្តុកពីឡូត៍ដែលផុតកំណត់មុនគេ ដូច្នេះស្តុកចាស់ចេញមុនស្តុកថ្មី។ ឡូត៍ដែលផុតកំណត់ និងឡូត៍ដែលបានផ្អាកលក់ មិនត្រូវបានលក់ឡើយ។",
      },
      {
        en: "Prices are in dollars, and each total also shows in riel at today's rate.",
        km: "តម្លៃគិតជាដុល្លារ ហើយសរុបនីមួយៗក៏បង្ហាញជារៀលតាមអត្រាប្តូរប្រាក់ថ្ងៃនេះដែរ។",
      },
    ],
    steps: [
      {
        en: "Tap a product, or scan it, to add it to the current sale. When it is sold in more than one unit, such as a tablet, a strip or a box, choose the unit.",
        km: "ចុចលើផលិតផល ឬស្កេនវា ដើម្បីបញ្ចូលទៅក្នុងការលក់បច្ចុប្បន្ន។ បើវាលក់ច្រើនជាងមួយឯកតា ដូចជាគ្រាប់ បន្ទះ ឬប្រអប់ សូមជ្រើសឯកតា។",
      },
      {
        en: "Set the quantity on each line, and type a discount under the sale if there is one, in %, dollars or riel. A cashier may give up to 10 % and a pharmacist up to 20 % alone; more than that needs a pharmacist's or the owner's PIN.",
        km: "កំណត់ចំនួនលើបន្ទាត់នីមួយៗ ហើយវាយការបញ្ចុះតម្លៃនៅក្រោមការលក់ បើមាន ជា % ដុល្លារ ឬរៀល។ អ្នកគិតលុយអាចបញ្ចុះតម្លៃដោយខ្លួនឯងបានរហូតដល់ 10 % និងឱសថការីរហូតដល់ 20 %។ លើសពីនេះ ត្រូវការលេខ PIN របស់ឱសថការី ឬម្ចាស់។",
      },
      {
        en: "Press the Charge button under the total and choose how the customer pays: Cash USD, Cash KHR, ABA transfer or Wing, or a split payment. For ABA and Wing, type the transfer reference (its last 4 or more digits) from the customer's screen.",
        km: "ចុចប៊ូតុង គិតប្រាក់ នៅក្រោមចំនួនសរុប ហើយជ្រើសរបៀបដែលអតិថិជនបង់៖ សាច់ប្រាក់ដុល្លារ សាច់ប្រាក់រៀល ផ្ទេរប្រាក់ ABA ឬ Wing ឬបង់ច្រើនវិធី។ សម្រាប់ ABA និង Wing សូមវាយលេខយោងនៃការផ្ទេរប្រាក់ (4 ខ្ទង់ចុងក្រោយ ឬច្រើនជាងនេះ) ពីអេក្រង់ទូរស័ព្ទរបស់អតិថិជន។",
      },
      {
        en: "For cash, type what the customer gave, or tap a quick amount. Quenby shows the change in dollars and in riel; change in riel is rounded to the nearest 100 riel.",
        km: "សម្រាប់សាច់ប្រាក់ វាយចំនួនដែលអតិថិជនឱ្យ ឬចុចប៊ូតុងចំនួនរហ័ស។ Quenby បង្ហាញប្រាក់អាប់ជាដុល្លារ និងជារៀល។ ប្រាក់អាប់ជារៀលត្រូវបានបង្គត់ទៅ 100 រៀលដែលជិតបំផុត។",
      },
      {
        en: "Press Complete sale. The receipt opens: print it, and the dispensing labels if needed, then press Done for the next customer.",
        km: "ចុច បញ្ចប់ការលក់។ បង្កាន់ដៃបើកឡើង៖ បោះពុម្ពវា និងស្លាកប្រើថ្នាំបើត្រូវការ រួចចុច រួចរាល់ សម្រាប់អតិថិជនបន្ទាប់។",
      },
    ],
    after: [
      {
        en: "The drawer: before the first sale, open the drawer with Open drawer and count the money in it, dollars and riel. Payment can only be taken while a drawer is open: pressing Charge with none open asks for the count first.",
        km: "ថតលុយ៖ មុនការលក់ដំបូង សូមចុច បើកថតលុយ ហើយរាប់ប្រាក់នៅក្នុងវា ទាំងដុល្លារ និងរៀល។ អាចទទួលប្រាក់បានតែនៅពេលថតលុយបើកប៉ុណ្ណោះ៖ បើចុច គិតប្រាក់ ពេលគ្មានថតលុយបើក កម្មវិធីសុំឱ្យរាប់ប្រាក់ជាមុនសិន។",
      },
      {
        en: "There is one open drawer at a time, and the next person carries on in it. When you close it, you count what is in the drawer without seeing what should be there; the difference is recorded for the owner.",
        km: "មានថតលុយបើកតែមួយក្នុងពេលតែមួយ ហើយអ្នកបន្ទាប់បន្តប្រើថតលុយដដែល។ ពេលបិទវា អ្នករាប់អ្វីដែលមានក្នុងថតលុយដោយមិនឃើញចំនួនដែលគួរមាន។ ភាពខុសគ្នាត្រូវបានកត់ត្រាទុកសម្រាប់ម្ចាស់។",
      },
      {
        en: "Returns: press Returns, find the sale by its receipt number, choose what comes back, and whether the goods go back to stock, are held for a check or are disposed of. The refund is the same either way.",
        km: "ការប្រគល់ទំនិញវិញ៖ ចុច ការប្រគល់ទំនិញវិញ រកការលក់តាមលេខបង្កាន់ដៃ ជ្រើសអ្វីដែលប្រគល់មកវិញ និងថាតើទំនិញនោះដាក់ចូលស្តុកវិញ ទុកពិនិត្យ ឬបោះចោល។ ប្រាក់សងវិញដូចគ្នាទោះជ្រើសយ៉ាងណាក៏ដោយ។",
      },
      {
        en: "Some returns need a pharmacist's or the owner's PIN: when the sale was rung up by someone else, was paid by ABA or Wing, was not made today, when goods are marked Dispose, or when refunds without a PIN today would pass $10.00.",
        km: "ការប្រគល់ទំនិញវិញខ្លះត្រូវការលេខ PIN របស់ឱសថការី ឬម្ចាស់៖ នៅពេលការលក់នោះធ្វើដោយអ្នកផ្សេង បង់តាម ABA ឬ Wing មិនមែនធ្វើនៅថ្ងៃនេះ នៅពេលទំនិញត្រូវបានសម្គាល់ថា បោះចោល ឬនៅពេលការសងប្រាក់វិញដោយគ្មានលេខ PIN ថ្ងៃនេះនឹងលើសពី $10.00។",
      },
      {
        en: "The customer display: on a wide screen, the Customer display button opens a second window facing the customer, with the items, the total in both currencies and a thank-you once the sale is paid.",
        km: "អេក្រង់អតិថិជន៖ នៅលើអេក្រង់ធំ ប៊ូតុង អេក្រង់អតិថិជន បើកផ្ទាំងទីពីរបែរទៅរកអតិថិជន ដែលបង្ហាញមុខទំនិញ សរុបជារូបិយប័ណ្ណទាំងពីរ និងពាក្យអរគុណនៅពេលការលក់ត្រូវបានបង់រួច។",
      },
    ],
    shot: "sell.jpg",
  },
  {
    id: "payment",
    icon: "wallet",
    title: { en: "Taking payment in two currencies", km: "ការទទួលប្រាក់ជារូបិយប័ណ្ណពីរ" },
    body: [
      {
        en: "Prices are kept in dollars. The riel amount is worked out at the exchange rate set in Settings, and each sale keeps the rate it was made at, so changing the rate later does not change earlier sales.",
        km: "តម្លៃត្រូវបានរក្សាទុកជាដុល្លារ។ ចំនួនជារៀលត្រូវបានគណនាតាមអត្រាប្តូរប្រាក់ដែលកំណត់ក្នុង ការកំណត់ ហើយការលក់នីមួយៗរក្សាអត្រាដែលប្រើនៅពេលលក់ ដូច្នេះការប្តូរអត្រានៅពេលក្រោយមិនប្តូរការលក់មុនៗទេ។",
      },
      {
        en: "In the payment window the quick buttons fill in common amounts: the exact total and the next round notes, in dollars or in riel.",
        km: "នៅក្នុងផ្ទាំងទទួលប្រាក់ ប៊ូតុងរហ័សបំពេញចំនួនដែលគេប្រើញឹកញាប់៖ ចំនួនសរុបពិតប្រាកដ និងក្រដាសប្រាក់គត់បន្ទាប់ ជាដុល្លារ ឬជារៀល។",
      },
      {
        en: "A split payment takes several lines, for example part in dollars and the rest in riel or by ABA. A new riel line is filled with what is still owed, rounded up to the next 100 riel. Change can only come back from a cash line.",
        km: "ការបង់ច្រើនវិធីមានបន្ទាត់ច្រើន ឧទាហរណ៍ ផ្នែកខ្លះជាដុល្លារ និងនៅសល់ជារៀល ឬតាម ABA។ បន្ទាត់រៀលថ្មីត្រូវបានបំពេញដោយចំនួនដែលនៅជំពាក់ បង្គត់ឡើងទៅ 100 រៀលបន្ទាប់។ ប្រាក់អាប់អាចផ្តល់ឱ្យបានតែពីបន្ទាត់សាច់ប្រាក់ប៉ុណ្ណោះ។",
      },
    ],
    shot: "payment.jpg",
  },
  {
    id: "products",
    icon: "prod",
    title: { en: "Products", km: "ផលិតផល" },
    body: [
      {
        en: "A product is one medicine or item you sell: its name, generic name, brand, dosage form and strength, its category, the smallest unit it is sold in, and any pack sizes (a strip of 10 tablets, a box of 10 strips), each with its own price and barcode.",
        km: "ផលិតផលមួយ គឺថ្នាំ ឬមុខទំនិញមួយដែលអ្នកលក់៖ ឈ្មោះ ឈ្មោះទូទៅ ម៉ាក ទម្រង់ថ្នាំ និងកម្រិតជាតិថ្នាំ ប្រភេទរបស់វា ឯកតាតូចបំផុតដែលលក់ និងទំហំកញ្ចប់ (បន្ទះមួយមាន 10 គ្រាប់ ប្រអប់មួយមាន 10 បន្ទះ) ដែលនីមួយៗមានតម្លៃ និងបាកូដរៀងៗខ្លួន។",
      },
      {
        en: "There is no built-in list of products to pick from. When you scan the barcode of a new product, Quenby looks it up online in open product databases and fills in what it finds; otherwise you type the details yourself.",
        km: "មិនមានបញ្ជីផលិតផលស្រាប់សម្រាប់ជ្រើសរើសទេ។ នៅពេលអ្នកស្កេនបាកូដនៃផលិតផលថ្មី Quenby ស្វែងរកវាតាមអ៊ីនធឺណិតក្នុងមូលដ្ឋានទិន្នន័យផលិតផលបើកចំហ ហើយបំពេញអ្វីដែលវារកឃើញ។ បើមិនដូច្នោះទេ អ្នកវាយព័ត៌មានដោយខ្លួនឯង។",
      },
      {
        en: "A price can be typed in dollars or in riel. Give each product a reorder point: when its stock falls below it, Alerts and the Dashboard tell you it is time to order.",
        km: "តម្លៃអាចវាយជាដុល្លារ ឬជារៀលក៏បាន។ កំណត់កម្រិតកុម្ម៉ង់ឡើងវិញឱ្យផលិតផលនីមួយៗ៖ នៅពេលស្តុករបស់វាធ្លាក់ក្រោមកម្រិតនោះ ការជូនដំណឹង និងផ្ទាំងគ្រប់គ្រងប្រាប់អ្នកថាដល់ពេលកុម្ម៉ង់ហើយ។",
      },
    ],
    steps: [
      {
        en: "Open Products and press Add medicine.",
        km: "បើក ផលិតផល ហើយចុច បន្ថែមថ្នាំ។",
      },
      {
        en: "Scan the barcode, or start typing the name and pick a suggestion, to fill in what is known; check the details and complete the rest.",
        km: "ស្កេនបាកូដ ឬចាប់ផ្តើមវាយឈ្មោះ ហើយជ្រើសការណែនាំ ដើម្បីបំពេញអ្វីដែលគេដឹងរួចហើយ។ ពិនិត្យព័ត៌មាន ហើយបំពេញផ្នែកដែលនៅសល់។",
      },
      {
        en: "Choose a category, add a picture if you like, and set the selling price and the reorder point. Stock you already have can go under Stock received, with its batch number and expiry date. Then save.",
        km: "ជ្រើសប្រភេទ បន្ថែមរូបភាពបើចង់ ហើយកំណត់តម្លៃលក់ និងកម្រិតកុម្ម៉ង់ឡើងវិញ។ ស្តុកដែលអ្នកមានរួចហើយ អាចបញ្ចូលនៅក្រោម ស្តុកដែលបានទទួល ជាមួយលេខឡូត៍ និងថ្ងៃផុតកំណត់របស់វា។ រួចរក្សាទុក។",
      },
      {
        en: "To change a price later, open the product from the list, type the new price and save. The Register sells at the new price from then on.",
        km: "ដើម្បីប្តូរតម្លៃនៅពេលក្រោយ បើកផលិតផលពីបញ្ជី វាយតម្លៃថ្មី ហើយរក្សាទុក។ អេក្រង់ ការលក់ លក់តាមតម្លៃថ្មីចាប់ពីពេលនោះតទៅ។",
      },
    ],
    shot: "products.jpg",
  },
  {
    id: "purchasing",
    icon: "buy",
    title: { en: "Receiving stock", km: "ការទទួលទំនិញចូលស្តុក" },
    body: [
      {
        en: "Stock comes in through Purchasing. Each line of a delivery becomes its own batch, with its batch number and expiry date, so Quenby always knows what expires when.",
        km: "ស្តុកចូលតាមរយៈ ការទិញចូល។ បន្ទាត់នីមួយៗនៃការទទួលទំនិញក្លាយជាឡូត៍ផ្ទាល់ខ្លួន ដែលមានលេខឡូត៍ និងថ្ងៃផុតកំណត់ ដូច្នេះ Quenby តែងដឹងថាអ្វីផុតកំណត់នៅពេលណា។",
      },
      {
        en: "The cost on a line is the total paid for that whole line, not the price of one unit: Quenby works out the unit cost. For an item that does not expire, tick No expiry.",
        km: "ថ្លៃដើមលើបន្ទាត់មួយ គឺជាចំនួនសរុបដែលបានបង់សម្រាប់បន្ទាត់ទាំងមូល មិនមែនតម្លៃនៃឯកតាមួយទេ៖ Quenby គណនាថ្លៃដើមក្នុងមួយឯកតាដោយខ្លួនឯង។ សម្រាប់មុខទំនិញដែលមិនផុតកំណត់ សូមធីក គ្មានថ្ងៃផុតកំណត់។",
      },
      {
        en: "The invoice number is filled in for you, and a line left without a batch number gets one of its own when the delivery is posted. Type the supplier's numbers instead when they are printed on the invoice or the box.",
        km: "លេខវិក្កយបត្រត្រូវបានបំពេញឱ្យអ្នកស្រាប់ ហើយបន្ទាត់ដែលគ្មានលេខឡូត៍ នឹងទទួលបានលេខឡូត៍ផ្ទាល់ខ្លួននៅពេលបញ្ចូលទំនិញទៅស្តុក។ សូមវាយលេខរបស់អ្នកផ្គត់ផ្គង់ជំនួសវិញ នៅពេលលេខទាំងនោះបោះពុម្ពនៅលើវិក្កយបត្រ ឬលើប្រអប់។",
      },
    ],
    steps: [
      {
        en: "Choose the supplier (use + to add a new one).",
        km: "ជ្រើសអ្នកផ្គត់ផ្គង់ (ប្រើ + ដើម្បីបន្ថែមអ្នកផ្គត់ផ្គង់ថ្មី)។",
      },
      {
        en: "Add a line for each item: the product, the quantity and its unit, the batch number, the expiry date and the line's total cost (0 if it was free).",
        km: "បន្ថែមបន្ទាត់មួយសម្រាប់មុខទំនិញនីមួយៗ៖ ផលិតផល ចំនួន និងឯកតា លេខឡូត៍ ថ្ងៃផុតកំណត់ និងថ្លៃដើមសរុបនៃបន្ទាត់ (0 បើបានមកឥតគិតថ្លៃ)។",
      },
      {
        en: "Press Post delivery to stock. The stock is on sale at once.",
        km: "ចុច បញ្ចូលទំនិញទៅស្តុក។ ស្តុកនោះអាចលក់បានភ្លាម។",
      },
      {
        en: "Under Past deliveries, click a delivery to unfold its items and see what should still be in stock.",
        km: "នៅក្រោម ការទទួលទំនិញមុនៗ ចុចលើការទទួលទំនិញមួយ ដើម្បីបើកមើលមុខទំនិញរបស់វា និងមើលអ្វីដែលគួរនៅមានក្នុងស្តុក។",
      },
    ],
    shot: "purchasing.jpg",
  },
  {
    id: "suppliers",
    icon: "truck",
    title: { en: "Suppliers", km: "អ្នកផ្គត់ផ្គង់" },
    body: [
      {
        en: "Suppliers is the address book of the companies you buy from: contact person, phone, e-mail, address and notes.",
        km: "អ្នកផ្គត់ផ្គង់ គឺជាសៀវភៅអាសយដ្ឋាននៃក្រុមហ៊ុនដែលអ្នកទិញពី៖ អ្នកទំនាក់ទំនង ទូរស័ព្ទ អ៊ីមែល អាសយដ្ឋាន និងកំណត់ចំណាំ។",
      },
      {
        en: "For each supplier Quenby shows what the relationship adds up to: the total bought, the number of deliveries and the date of the last delivery, all from the deliveries received.",
        km: "សម្រាប់អ្នកផ្គត់ផ្គង់នីមួយៗ Quenby បង្ហាញតួលេខនៃទំនាក់ទំនង៖ ចំនួនទិញសរុប ចំនួនដងនៃការទទួលទំនិញ និងកាលបរិច្ឆេទនៃការទទួលទំនិញចុងក្រោយ ដែលទាំងអស់គណនាពីការទទួលទំនិញ។",
      },
      {
        en: "A supplier you no longer buy from can be made inactive by unticking Active supplier: it is no longer offered when you receive a delivery, and its past deliveries stay as they are.",
        km: "អ្នកផ្គត់ផ្គង់ដែលអ្នកលែងទិញពី អាចធ្វើឱ្យអសកម្មបាន ដោយដោះធីក អ្នកផ្គត់ផ្គង់សកម្ម៖ វាលែងបង្ហាញឱ្យជ្រើសនៅពេលទទួលទំនិញ ហើយការទទួលទំនិញមុនៗរបស់វានៅដដែល។",
      },
    ],
    shot: "suppliers.jpg",
  },
  {
    id: "inventory",
    icon: "inv",
    title: { en: "Inventory and counting", km: "ស្តុកទំនិញ និងការរាប់ស្តុក" },
    body: [
      {
        en: "Inventory shows the stock of every product batch by batch, with each batch's number, expiry date and quantity, and how the figure was reached from deliveries, sales, returns and adjustments.",
        km: "ស្តុកទំនិញ បង្ហាញស្តុកនៃផលិតផលនីមួយៗតាមឡូត៍ ជាមួយលេខឡូត៍ ថ្ងៃផុតកំណត់ និងចំនួន ព្រមទាំងរបៀបដែលតួលេខនោះបានមកពីការទទួលទំនិញ ការលក់ ការប្រគល់ទំនិញវិញ និងការកែតម្រូវ។",
      },
      {
        en: "To count, press Count stock and enter what you counted, batch by batch. When you close the count, each difference is recorded with its reason and the stock is adjusted. A batch that moves while you count must be counted again.",
        km: "ដើម្បីរាប់ ចុច រាប់ស្តុក ហើយបញ្ចូលអ្វីដែលអ្នករាប់បាន តាមឡូត៍នីមួយៗ។ នៅពេលអ្នកបិទការរាប់ ភាពខុសគ្នានីមួយៗត្រូវបានកត់ត្រាជាមួយមូលហេតុរបស់វា ហើយស្តុកត្រូវបានកែតម្រូវ។ ឡូត៍ដែលមានចលនាខណៈពេលអ្នករាប់ ត្រូវរាប់ម្តងទៀត។",
      },
      {
        en: "Expired stock is taken out with Write off, batch by batch; the write-off is recorded. A batch can also be taken off sale with Block, for example during a recall, and returned goods held for a check wait here for the pharmacist's decision.",
        km: "ស្តុកដែលផុតកំណត់ត្រូវបានដកចេញដោយ កាត់ចេញពីស្តុក តាមឡូត៍នីមួយៗ ហើយការកាត់ចេញនោះត្រូវបានកត់ត្រា។ ឡូត៍មួយក៏អាចផ្អាកលក់បានដោយ ផ្អាកលក់ ឧទាហរណ៍ ពេលមានការប្រមូលថ្នាំត្រឡប់ ហើយទំនិញប្រគល់វិញដែលទុកពិនិត្យ រង់ចាំការសម្រេចរបស់ឱសថការីនៅទីនេះ។",
      },
    ],
    shot: "inventory.jpg",
  },
  {
    id: "alerts",
    icon: "bell",
    title: { en: "Alerts", km: "ការជូនដំណឹង" },
    body: [
      {
        en: "Alerts lists what needs attention: expired stock, stock that expires within 90 days, and products below their reorder point, with a suggested order that covers about three weeks of typical sales.",
        km: "ការជូនដំណឹង បង្ហាញអ្វីដែលត្រូវយកចិត្តទុកដាក់៖ ស្តុកដែលផុតកំណត់ ស្តុកដែលនឹងផុតកំណត់ក្នុងរយៈពេល 90 ថ្ងៃ និងផលិតផលដែលនៅក្រោមកម្រិតកុម្ម៉ង់ឡើងវិញ ជាមួយការកុម្ម៉ង់ដែលបានណែនាំ គ្រប់គ្រាន់សម្រាប់ការលក់ធម្មតាប្រហែលបីសប្តាហ៍។",
      },
      {
        en: "The number on the Alerts menu entry counts the expired batches and the products below their reorder point, so you see at a glance, from any screen, when there is something to do.",
        km: "លេខនៅលើម៉ឺនុយ ការជូនដំណឹង រាប់ឡូត៍ដែលផុតកំណត់ និងផលិតផលដែលនៅក្រោមកម្រិតកុម្ម៉ង់ឡើងវិញ ដូច្នេះពីអេក្រង់ណាក៏ដោយ អ្នកឃើញភ្លាមៗនៅពេលមានអ្វីត្រូវធ្វើ។",
      },
    ],
    shot: "alerts.jpg",
  },
  {
    id: "cash",
    icon: "cash",
    title: { en: "Cash and expenses", km: "សាច់ប្រាក់ និងចំណាយ" },
    body: [
      {
        en: "The drawer holds two piles of money, dollars and riel, and Quenby reconciles each on its own: the dollars expected against the dollars counted, and the same for riel.",
        km: "ថតលុយមានប្រាក់ពីរគំនរ គឺដុល្លារ និងរៀល ហើយ Quenby ផ្ទៀងផ្ទាត់នីមួយៗដាច់ដោយឡែក៖ ដុល្លារដែលគួរមាន ធៀបនឹងដុល្លារដែលរាប់បាន ហើយដូចគ្នាសម្រាប់រៀល។",
      },
      {
        en: "Counting uses plain numbers: type the total of each currency. ABA and Wing transfers are listed so they can be ticked off in the bank app, but they are not in the drawer and are not counted.",
        km: "ការរាប់ប្រើលេខធម្មតា៖ វាយចំនួនសរុបនៃរូបិយប័ណ្ណនីមួយៗ។ ការផ្ទេរប្រាក់ ABA និង Wing ត្រូវបានរាយបញ្ជីដើម្បីឱ្យអាចធីកផ្ទៀងក្នុងកម្មវិធីធនាគារ ប៉ុន្តែវាមិននៅក្នុងថតលុយទេ ហើយមិនត្រូវបានរាប់ទេ។",
      },
      {
        en: "Add expense records money spent. Paid from the cash drawer, it is subtracted from what the drawer should hold; paid from outside the drawer (bank, ABA, pocket), it is recorded as an expense and the drawer count is untouched.",
        km: "បន្ថែមចំណាយ កត់ត្រាប្រាក់ដែលបានចាយ។ បើបង់ពីថតលុយ វាត្រូវបានដកចេញពីចំនួនដែលថតលុយគួរមាន។ បើបង់ពីខាងក្រៅថតលុយ (ធនាគារ ABA ឬលុយហោប៉ៅ) វាត្រូវបានកត់ត្រាជាចំណាយ ហើយការរាប់ថតលុយមិនប៉ះពាល់ទេ។",
      },
    ],
    shot: "cash.jpg",
  },
  {
    id: "reports",
    icon: "trend",
    title: { en: "Dashboard and reports", km: "ផ្ទាំងគ្រប់គ្រង និងរបាយការណ៍" },
    body: [
      {
        en: "The owner's Dashboard has two tabs. Overview is about today: its sales figure opens Today's sales in detail, with the transactions, items sold, average sale, discounts given and how customers paid.",
        km: "ផ្ទាំងគ្រប់គ្រងរបស់ម្ចាស់មានពីរផ្ទាំង។ ទិដ្ឋភាពទូទៅ និយាយអំពីថ្ងៃនេះ៖ តួលេខការលក់របស់វាបើក ការលក់ថ្ងៃនេះលម្អិត ដែលមានចំនួនប្រតិបត្តិការ មុខទំនិញដែលបានលក់ ការលក់ជាមធ្យម ការបញ្ចុះតម្លៃដែលបានផ្តល់ និងរបៀបដែលអតិថិជនបង់ប្រាក់។",
      },
      {
        en: "Reports shows one period at a time: this month, this year, all time or a year you pick, with its revenue, gross profit and net profit, fast sellers and slow movers, and the stock at risk of expiring.",
        km: "របាយការណ៍ បង្ហាញរយៈពេលមួយក្នុងពេលតែមួយ៖ ខែនេះ ឆ្នាំនេះ គ្រប់ពេល ឬឆ្នាំដែលអ្នកជ្រើស ជាមួយចំណូល ប្រាក់ចំណេញដុល ប្រាក់ចំណេញសុទ្ធ ទំនិញលក់ដាច់ និងទំនិញលក់យឺត ព្រមទាំងស្តុកដែលប្រឈមនឹងការផុតកំណត់។",
      },
      {
        en: "The Money out card adds up what left the business in that period, expenses and stock purchases, with the total; expenses can be added from there too.",
        km: "កាត ប្រាក់ចេញ បូកសរុបអ្វីដែលបានចេញពីអាជីវកម្មក្នុងរយៈពេលនោះ គឺចំណាយ និងការទិញស្តុក ជាមួយចំនួនសរុប។ ចំណាយក៏អាចបន្ថែមពីទីនោះបានដែរ។",
      },
    ],
    shot: "reports.jpg",
  },
  {
    id: "barcodes",
    icon: "barcode",
    title: { en: "Barcodes and the scanner", km: "បាកូដ និងម៉ាស៊ីនស្កេន" },
    body: [
      {
        en: "Any USB barcode scanner works: plug it in and scan. The scanner types the code like a very fast keyboard and Quenby recognises it; on the Register a scan adds the item to the sale.",
        km: "ម៉ាស៊ីនស្កេនបាកូដ USB ណាក៏ប្រើបាន៖ ដោតវា ហើយស្កេន។ ម៉ាស៊ីនស្កេនវាយលេខកូដដូចក្តារចុចដែលលឿនខ្លាំង ហើយ Quenby ស្គាល់វា។ នៅលើអេក្រង់ ការលក់ ការស្កេនបញ្ចូលមុខទំនិញទៅក្នុងការលក់។",
      },
      {
        en: "A product without a manufacturer's barcode can get an in-store code. In-store codes start with 20, a prefix kept for a shop's own use, so they never clash with a code printed on a package.",
        km: "ផលិតផលដែលគ្មានបាកូដពីរោងចក្រ អាចទទួលបានលេខកូដរបស់ហាង។ លេខកូដរបស់ហាងចាប់ផ្តើមដោយ 20 ដែលជាបុព្វបទទុកសម្រាប់ការប្រើប្រាស់ផ្ទាល់របស់ហាង ដូច្នេះវាមិនដែលជាន់នឹងលេខកូដដែលបោះពុម្ពលើកញ្ចប់ឡើយ។",
      },
    ],
    steps: [
      {
        en: "Open Barcodes and find the product.",
        km: "បើក បាកូដ ហើយរកផលិតផល។",
      },
      {
        en: "If it has no barcode yet, press Generate barcode.",
        km: "បើវាមិនទាន់មានបាកូដទេ ចុច បង្កើតបាកូដ។",
      },
      {
        en: "Press Labels to add it to the label queue, and set how many copies you need.",
        km: "ចុច ស្លាក ដើម្បីបញ្ចូលវាទៅក្នុងជួរស្លាក ហើយកំណត់ចំនួនច្បាប់ដែលអ្នកត្រូវការ។",
      },
      {
        en: "Press Print labels, then stick each label on its product.",
        km: "ចុច បោះពុម្ពស្លាក រួចបិទស្លាកនីមួយៗលើផលិតផលរបស់វា។",
      },
    ],
    shot: "barcodes.jpg",
  },
  {
    id: "backups",
    icon: "box",
    title: { en: "Backups and keeping data safe", km: "ការបម្រុងទុក និងការរក្សាទិន្នន័យឱ្យមានសុវត្ថិភាព" },
    body: [
      {
        en: "The desktop program backs itself up, every time you close it and once a day. It keeps the backups of the last 30 days, plus one per month for a year.",
        km: "កម្មវិធីលើកុំព្យូទ័របម្រុងទុកដោយខ្លួនឯង រាល់ពេលអ្នកបិទវា និងម្តងក្នុងមួយថ្ងៃ។ វារក្សាទុកការបម្រុងទុកនៃ 30 ថ្ងៃចុងក្រោយ បូកនឹងការបម្រុងទុកមួយក្នុងមួយខែ រយៈពេលមួយឆ្នាំ។",
      },
      {
        en: "In Settings, under Backups, Back up now makes one at once and lists the backups kept. In the browser demo the same button is Download backup file: it saves a copy you can keep somewhere else, such as a USB stick.",
        km: "នៅក្នុង ការកំណត់ ផ្នែក ការបម្រុងទុក ប៊ូតុង បម្រុងទុកឥឡូវ បង្កើតការបម្រុងទុកមួយភ្លាម ហើយបង្ហាញបញ្ជីការបម្រុងទុកដែលបានរក្សាទុក។ នៅក្នុងកំណែគំរូលើកម្មវិធីរុករក ប៊ូតុងដដែលនោះគឺ ទាញយកឯកសារបម្រុងទុក៖ វារក្សាទុកច្បាប់ចម្លងមួយដែលអ្នកអាចទុកនៅកន្លែងផ្សេង ដូចជាក្នុង USB។",
      },
      {
        only: "support",
        en: "In the desktop program the database and its backups are encrypted. This computer unlocks them by itself, for this user account and this installation of the system. A copied file, backup or USB stick shows nothing anywhere else without the recovery key: the owner's printed sheet, or the key Quenby support gives only to the e-mail address on your purchase order.",
        km: "នៅក្នុងកម្មវិធីលើកុំព្យូទ័រ មូលដ្ឋានទិន្នន័យ និងការបម្រុងទុករបស់វាត្រូវបានអ៊ិនគ្រីប។ កុំព្យូទ័រនេះដោះសោវាដោយខ្លួនឯង សម្រាប់គណនីអ្នកប្រើនេះ និងការដំឡើងប្រព័ន្ធប្រតិបត្តិការនេះ។ ឯកសារដែលបានចម្លង ការបម្រុងទុក ឬ USB មិនបង្ហាញអ្វីទាំងអស់នៅកន្លែងផ្សេង បើគ្មានសោសង្គ្រោះ៖ គឺសន្លឹកដែលម្ចាស់បានបោះពុម្ព ឬសោដែលផ្នែកជំនួយ Quenby ផ្តល់ឱ្យតែទៅអាសយដ្ឋានអ៊ីមែលលើការបញ្ជាទិញរបស់អ្នកប៉ុណ្ណោះ។",
      },
      {
        only: "sheet",
        en: "In the desktop program the database and its backups are encrypted. This computer unlocks them by itself, for this user account and this installation of the system. A copied file, backup or USB stick shows nothing anywhere else without the recovery key on the owner's printed sheet.",
        km: "នៅក្នុងកម្មវិធីលើកុំព្យូទ័រ មូលដ្ឋានទិន្នន័យ និងការបម្រុងទុករបស់វាត្រូវបានអ៊ិនគ្រីប។ កុំព្យូទ័រនេះដោះសោវាដោយខ្លួនឯង សម្រាប់គណនីអ្នកប្រើនេះ និងការដំឡើងប្រព័ន្ធប្រតិបត្តិការនេះ។ ឯកសារដែលបានចម្លង ការបម្រុងទុក ឬ USB មិនបង្ហាញអ្វីទាំងអស់នៅកន្លែងផ្សេង បើគ្មានសោសង្គ្រោះលើសន្លឹកដែលម្ចាស់បានបោះពុម្ព។",
      },
      {
        en: "This computer keeps its copy of the key in quenby.key in Quenby's data folder, ~/.local/share/com.brackmoor.quenby (~ is the user's home folder), locked with a secret of the user's in the state folder ~/.local/state/com.brackmoor.quenby, this computer's machine id and the user account. (Where XDG_DATA_HOME or XDG_STATE_HOME is set, the folder is com.brackmoor.quenby inside it instead.) Losing that secret or its folder, the user account, or the system itself (a reinstall) loses this computer's copy of the key, as a new computer does.",
        km: "កុំព្យូទ័រនេះរក្សាទុកច្បាប់ចម្លងសោរបស់វាក្នុង quenby.key នៅក្នុងថតទិន្នន័យរបស់ Quenby គឺ ~/.local/share/com.brackmoor.quenby (~ គឺថតផ្ទាល់ខ្លួនរបស់អ្នកប្រើ) ដោយចាក់សោជាមួយឯកសារសម្ងាត់របស់អ្នកប្រើក្នុងថត ~/.local/state/com.brackmoor.quenby លេខសម្គាល់ម៉ាស៊ីនរបស់កុំព្យូទ័រនេះ និងគណនីអ្នកប្រើ។ (នៅពេល XDG_DATA_HOME ឬ XDG_STATE_HOME ត្រូវបានកំណត់ ថតនោះគឺ com.brackmoor.quenby នៅក្នុងវាជំនួសវិញ។) ការបាត់ឯកសារសម្ងាត់នោះ ឬថតរបស់វា គណនីអ្នកប្រើ ឬប្រព័ន្ធប្រតិបត្តិការខ្លួនឯង (ការដំឡើងឡើងវិញ) ធ្វើឱ្យបាត់ច្បាប់ចម្លងសោរបស់កុំព្យូទ័រនេះ ដូចកុំព្យូទ័រថ្មីដែរ។",
      },
      {
        only: "support",
        en: "Where the program has Quenby support's key, a sealed recovery copy of the key is kept with the data and the backups. If this computer ever loses its own copy (system reinstalled, its key files lost, a new computer), nothing is lost: Quenby support can unlock the data. Nobody else can open the sealed copy. Otherwise the owner prints the recovery key in Settings > Encryption and keeps the sheet away from the computer.",
        km: "នៅពេលកម្មវិធីមានសោរបស់ផ្នែកជំនួយ Quenby ច្បាប់ចម្លងសង្គ្រោះដែលបានបិទត្រានៃសោ ត្រូវបានរក្សាទុកជាមួយទិន្នន័យ និងការបម្រុងទុក។ បើកុំព្យូទ័រនេះបាត់ច្បាប់ចម្លងរបស់វា (ដំឡើងប្រព័ន្ធប្រតិបត្តិការឡើងវិញ ឯកសារសោបាត់ កុំព្យូទ័រថ្មី) គ្មានអ្វីបាត់បង់ទេ៖ ផ្នែកជំនួយ Quenby អាចដោះសោទិន្នន័យបាន។ គ្មាននរណាផ្សេងអាចបើកច្បាប់ចម្លងដែលបានបិទត្រានោះបានទេ។ បើមិនដូច្នោះទេ ម្ចាស់បោះពុម្ពសោសង្គ្រោះនៅក្នុង ការកំណត់ > ការអ៊ិនគ្រីប ហើយទុកក្រដាសនោះឱ្យឆ្ងាយពីកុំព្យូទ័រ។",
      },
      {
        only: "sheet",
        en: "Then only the recovery key on the owner's printed sheet opens the data: Quenby on this computer gives no copy of the key to anyone else, so nobody else can unlock it, and without the sheet every record is lost. The owner prints the key in Settings > Encryption, checks it and keeps the sheet away from the computer.",
        km: "ពេលនោះ មានតែសោសង្គ្រោះលើសន្លឹកដែលម្ចាស់បានបោះពុម្ពប៉ុណ្ណោះ ដែលអាចបើកទិន្នន័យបាន៖ Quenby លើកុំព្យូទ័រនេះ មិនផ្តល់ច្បាប់ចម្លងនៃសោទៅនរណាផ្សេងទេ ដូច្នេះគ្មាននរណាផ្សេងអាចដោះសោវាបានទេ ហើយបើគ្មានសន្លឹកនោះ កំណត់ត្រាទាំងអស់នឹងបាត់បង់។ ម្ចាស់បោះពុម្ពសោនៅក្នុង ការកំណត់ > ការអ៊ិនគ្រីប ពិនិត្យវា ហើយទុកសន្លឹកនោះឱ្យឆ្ងាយពីកុំព្យូទ័រ។",
      },
      {
        only: "support",
        en: "Keep this computer's disk encrypted (an option when the system is installed) and give its user account a password. The key is read from files on that disk, so a password alone does not stop someone who takes the whole computer. Encrypting a disk that is not encrypted yet means reinstalling the system, which erases the disk: first have Quenby's data folder copied off the computer, and make sure Settings > Encryption shows the recovery key confirmed or the sealed copy kept.",
        km: "សូមប្រាកដថាថាសរបស់កុំព្យូទ័រនេះត្រូវបានអ៊ិនគ្រីប (ជម្រើសមួយពេលដំឡើងប្រព័ន្ធប្រតិបត្តិការ) ហើយដាក់ពាក្យសម្ងាត់ឱ្យគណនីអ្នកប្រើរបស់វា។ សោត្រូវបានអានពីឯកសារនៅលើថាសនោះ ដូច្នេះពាក្យសម្ងាត់តែមួយមុខ មិនអាចរារាំងអ្នកដែលយកកុំព្យូទ័រទាំងមូលបានទេ។ ការអ៊ិនគ្រីបថាសដែលមិនទាន់បានអ៊ិនគ្រីប តម្រូវឱ្យដំឡើងប្រព័ន្ធប្រតិបត្តិការឡើងវិញ ដែលលុបអ្វីៗទាំងអស់លើថាស៖ មុននោះ សូមចម្លងថតទិន្នន័យរបស់ Quenby ចេញពីកុំព្យូទ័រ ហើយសូមប្រាកដថា ការកំណត់ > ការអ៊ិនគ្រីប បង្ហាញថាសោសង្គ្រោះត្រូវបានបញ្ជាក់ ឬច្បាប់ចម្លងដែលបានបិទត្រាត្រូវបានរក្សាទុក។",
      },
      {
        only: "sheet",
        en: "Keep this computer's disk encrypted (an option when the system is installed) and give its user account a password. The key is read from files on that disk, so a password alone does not stop someone who takes the whole computer. Encrypting a disk that is not encrypted yet means reinstalling the system, which erases the disk: first have Quenby's data folder copied off the computer, and make sure Settings > Encryption shows the recovery key confirmed.",
        km: "សូមប្រាកដថាថាសរបស់កុំព្យូទ័រនេះត្រូវបានអ៊ិនគ្រីប (ជម្រើសមួយពេលដំឡើងប្រព័ន្ធប្រតិបត្តិការ) ហើយដាក់ពាក្យសម្ងាត់ឱ្យគណនីអ្នកប្រើរបស់វា។ សោត្រូវបានអានពីឯកសារនៅលើថាសនោះ ដូច្នេះពាក្យសម្ងាត់តែមួយមុខ មិនអាចរារាំងអ្នកដែលយកកុំព្យូទ័រទាំងមូលបានទេ។ ការអ៊ិនគ្រីបថាសដែលមិនទាន់បានអ៊ិនគ្រីប តម្រូវឱ្យដំឡើងប្រព័ន្ធប្រតិបត្តិការឡើងវិញ ដែលលុបអ្វីៗទាំងអស់លើថាស៖ មុននោះ សូមចម្លងថតទិន្នន័យរបស់ Quenby ចេញពីកុំព្យូទ័រ ហើយសូមប្រាកដថា ការកំណត់ > ការអ៊ិនគ្រីប បង្ហាញថាសោសង្គ្រោះត្រូវបានបញ្ជាក់។",
      },
      {
        en: "Restore a backup checks the file and shows what it holds, how many products and the last activity, before anything changes. Restoring replaces all the current data, so it needs the owner's PIN, and what is here now is kept as a backup first.",
        km: "ស្តារពីឯកសារបម្រុងទុក ពិនិត្យឯកសារ ហើយបង្ហាញអ្វីដែលវាមាន គឺចំនួនផលិតផល និងសកម្មភាពចុងក្រោយ មុនពេលមានអ្វីផ្លាស់ប្តូរ។ ការស្តារជំនួសទិន្នន័យបច្ចុប្បន្នទាំងអស់ ដូច្នេះវាត្រូវការលេខ PIN របស់ម្ចាស់ ហើយអ្វីដែលមាននៅទីនេះឥឡូវ ត្រូវបានរក្សាទុកជាការបម្រុងទុកជាមុនសិន។",
      },
      {
        en: "The audit log in Settings lists every change with who made it and when; click an entry to pin a note to it. When a drawer is closed, Quenby shows an audit seal code: write it in your cash book. If records were rewritten later, the seal shown no longer matches the code in the book.",
        km: "កំណត់ត្រាសវនកម្មក្នុង ការកំណត់ បង្ហាញរាល់ការផ្លាស់ប្តូរ ជាមួយអ្នកដែលបានធ្វើ និងពេលវេលា។ ចុចលើធាតុមួយដើម្បីភ្ជាប់កំណត់ចំណាំ។ នៅពេលបិទថតលុយ Quenby បង្ហាញលេខកូដត្រាសវនកម្ម៖ សរសេរវាក្នុងសៀវភៅសាច់ប្រាក់របស់អ្នក។ បើកំណត់ត្រាត្រូវបានសរសេរឡើងវិញនៅពេលក្រោយ ត្រាដែលបង្ហាញលែងត្រូវគ្នានឹងលេខកូដក្នុងសៀវភៅទៀតហើយ។",
      },
    ],
    shot: "settings.jpg",
  },
];
