// The look of the shop's form fields.
export const FIELD =
  "h-10 w-full rounded-lg border border-border bg-bg px-3 text-[13px] outline-none transition-colors focus:border-primary";
export const FIELD_REFUSED = "border-[#ff6b5a]";
export const ERROR_LINE = "text-[12px] font-semibold text-[#ff6b5a]";
