// What the shop's component tests share: the page's render helpers and picking a file.
import { act } from "react";

export { button, click, deferred, flush, hasButton, mount, typeInto, type Mounted } from "../../shared/ui/testing";

/** Picks a file in the first file chooser, as the browser does after a choice. */
export function chooseFile(el: HTMLElement, file: File): void {
  const input = el.querySelector<HTMLInputElement>('input[type="file"]')!;
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  act(() => input.dispatchEvent(new Event("change", { bubbles: true })));
}
