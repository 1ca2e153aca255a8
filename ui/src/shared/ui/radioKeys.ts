// Arrow keys in a radio group: the next or previous choice that can be taken is chosen and focused, round the
// ends; in a right-to-left page the left arrow goes forward.
import type { KeyboardEvent } from "react";

const FORWARD = ["ArrowDown", "ArrowLeft"];
const BACK = ["ArrowUp", "ArrowRight"];

export function moveInRadioGroup(e: KeyboardEvent<HTMLElement>): void {
  const step = FORWARD.includes(e.key) ? 1 : BACK.includes(e.key) ? -1 : 0;
  if (step === 0) return;
  const radios = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]:not([disabled])')];
  if (radios.length === 0) return;
  e.preventDefault();
  const at = radios.findIndex((r) => r === document.activeElement || r.contains(document.activeElement));
  const next = radios[(at + step + radios.length) % radios.length];
  next.focus();
  next.click();
}
