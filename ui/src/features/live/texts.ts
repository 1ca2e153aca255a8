// The live updates' texts.
export const TEXT = {
  see: "دیدن",
  bell: "اعلانها",
  heading: "اعلانها",
  markAll: "همه رو خوندم",
  empty: "هنوز اعلانی نداری.",
  unread: "خوندهنشده",
  accept: "قبول",
  decline: "رد",
  close: "بستن",
  product: "Varkolin",
};
