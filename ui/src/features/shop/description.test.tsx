import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { parseDescription } from "./description";
import { ProductDescription } from "./ProductDescription";

describe("parseDescription", () => {
  it.each([
    ["", []],
    ["\n\n  \n\n", []],
    ["## ساخت", [{ kind: "heading", text: "ساخت" }]],
    ["##ساخت", [{ kind: "paragraph", lines: ["##ساخت"] }]],
    ["- یک\n  - دو", [{ kind: "list", items: ["یک", "دو"] }]],
    ["- یک\nدو", [{ kind: "paragraph", lines: ["- یک", "دو"] }]],
    ["خط یک\r\nخط دو", [{ kind: "paragraph", lines: ["خط یک", "خط دو"] }]],
    [
      "## ساخت\r\n\r\n\r\n- رزین\n- چوب\n\nمتن",
      [
        { kind: "heading", text: "ساخت" },
        { kind: "list", items: ["رزین", "چوب"] },
        { kind: "paragraph", lines: ["متن"] },
      ],
    ],
  ])("%j", (text, blocks) => {
    expect(parseDescription(text)).toEqual(blocks);
  });
});

describe("ProductDescription", () => {
  it("builds heading, list and paragraph elements with line breaks", () => {
    const html = renderToStaticMarkup(<ProductDescription text={"## ساخت\n\n- رزین\n- چوب\n\nخط یک\nخط دو"} />);
    expect(html).toContain(">ساخت</h4>");
    expect(html).toContain("<ul");
    expect(html).toContain("<li>رزین</li><li>چوب</li>");
    expect(html).toContain("<p>خط یک<br/>خط دو</p>");
  });

  it("shows markup and links in the text as text", () => {
    const html = renderToStaticMarkup(
      <ProductDescription text={'<img src=x onerror="alert(1)"> [سایت](https://example.com) https://example.com'} />,
    );
    expect(html).not.toContain("<img");
    expect(html).not.toContain("<a");
    expect(html).toContain("&lt;img src=x");
  });
});
