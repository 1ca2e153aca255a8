// A product description's light markup: blocks apart by blank lines; "## " starts a heading, a block whose every
// line starts with "- " is a list, anything else a paragraph that keeps its single line breaks.

export type DescriptionBlock =
  { kind: "heading"; text: string } | { kind: "list"; items: string[] } | { kind: "paragraph"; lines: string[] };

const HEADING = "## ";
const BULLET = "- ";

export function parseDescription(text: string): DescriptionBlock[] {
  return text
    .replace(/\r\n/g, "\n")
    .split(/\n{2,}/)
    .map((b) => b.trim())
    .filter((b) => b !== "")
    .map((block): DescriptionBlock => {
      if (block.startsWith(HEADING)) return { kind: "heading", text: block.slice(HEADING.length) };
      const lines = block.split("\n");
      if (lines.every((l) => l.trim().startsWith(BULLET))) {
        return { kind: "list", items: lines.map((l) => l.trim().slice(BULLET.length)) };
      }
      return { kind: "paragraph", lines };
    });
}
