// Copying a text for the player: the clipboard, else the document's copy command on a hidden text area. The
// success toast shows only when one of them copied; otherwise the player is told to copy by hand.
import { showToast } from "../state/toast";

export const TEXT_COPIED = "کپی شد.";
export const TEXT_COPY_FAILED = "کپی نشد؛ دستی انتخابش کن.";

function copyThroughSelection(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  area.style.pointerEvents = "none";
  document.body.appendChild(area);
  try {
    area.select();
    return typeof document.execCommand === "function" && document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/** Copies the text and says whether it did; true when it did. */
export async function copyText(text: string): Promise<boolean> {
  let copied: boolean;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    copied = copyThroughSelection(text);
  }
  if (copied) showToast("success", TEXT_COPIED);
  else showToast("error", TEXT_COPY_FAILED);
  return copied;
}
