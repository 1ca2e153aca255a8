// The vocabularies of the profile: commend types, report reasons with their categories, and score grades.

export const COMMEND_TYPES = [
  { value: "FRIENDLY", label: "رفیق و خوشبرخورد" },
  { value: "FORGIVING", label: "صبور و باگذشت" },
  { value: "TEACHING", label: "راهنما و آموزشدهنده" },
  { value: "LEADERSHIP", label: "لیدر و هماهنگکننده" },
] as const;
export type CommendType = (typeof COMMEND_TYPES)[number]["value"];

export type ReportCategory = "BEHAVIOR" | "COMMUNICATION";

export const REPORT_CATEGORIES: ReadonlyArray<{ value: ReportCategory; heading: string }> = [
  { value: "BEHAVIOR", heading: "رفتار در بازی" },
  { value: "COMMUNICATION", heading: "ارتباطات (چت و ویس)" },
];

export interface ReportReason {
  value: string;
  category: ReportCategory;
  label: string;
  hint: string;
}

export const REPORT_REASONS: readonly ReportReason[] = [
  { value: "GRIEFING", category: "BEHAVIOR", label: "گریف / خرابکاری عمدی", hint: "بازی رو عمداً خراب کرده" },
  { value: "INTENTIONAL_FEEDING", category: "BEHAVIOR", label: "فید عمدی", hint: "عمداً پشت سر هم مرده" },
  {
    value: "ABILITY_ABUSE",
    category: "BEHAVIOR",
    label: "سوءاستفاده از اسکیل",
    hint: "مثلاً بلاک یا هل دادن همتیمی",
  },
  { value: "AFK_ABANDON", category: "BEHAVIOR", label: "AFK / ترک بازی", hint: "بازی رو ول کرده یا فارم نکرده" },
  {
    value: "SMURFING",
    category: "BEHAVIOR",
    label: "اسمورف",
    hint: "با اکانت فرعی توی رنک پایینتر بازی میکنه",
  },
  { value: "CHEATING", category: "BEHAVIOR", label: "چیت / اسکریپت", hint: "استفاده از نرمافزار غیرمجاز" },
  {
    value: "ACCOUNT_BOOSTING",
    category: "BEHAVIOR",
    label: "اکانت بوستشده / اجارهای",
    hint: "اکانت مال خودش نیست",
  },
  { value: "COMMUNICATION_ABUSE", category: "COMMUNICATION", label: "توهین و فحاشی", hint: "توی چت یا ویس" },
  { value: "CHAT_VOICE_SPAM", category: "COMMUNICATION", label: "اسپم چت / ویس / پینگ", hint: "مزاحمت با اسپم" },
  {
    value: "HATE_SPEECH",
    category: "COMMUNICATION",
    label: "تهدید یا توهین قومی/نژادی",
    hint: "رفتار نفرتپراکن",
  },
];

export type Tone = "success" | "accent" | "warning" | "danger";

/** The colour of a tone. */
export const TONE_COLOURS: Record<Tone, string> = {
  success: "var(--color-success)",
  accent: "var(--color-accent)",
  warning: "var(--color-warning)",
  // the danger colour lightened for text on the dark cards
  danger: "#ff6b5a",
};

/** Behaviour and communication scores run from 0 to this. */
export const SCORE_MAX = 12_000;

const GRADES: ReadonlyArray<{ from: number; label: string; tone: Tone }> = [
  { from: 10_000, label: "عالی", tone: "success" },
  { from: 8_000, label: "خوب", tone: "accent" },
  { from: 5_000, label: "متوسط", tone: "warning" },
  { from: -Infinity, label: "ضعیف", tone: "danger" },
];

export function scoreGrade(score: number): { label: string; tone: Tone } {
  const grade = GRADES.find((g) => score >= g.from) ?? GRADES[GRADES.length - 1];
  return { label: grade.label, tone: grade.tone };
}
