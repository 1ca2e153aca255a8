// The project's own ESLint configuration, run through ESLint's Node API on a fixture that imports across features:
// the layers rule must report each such import, so a change of the configuration that drops or weakens the rule
// fails here.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const ui = join(import.meta.dirname, "..");
const fixture = join(import.meta.dirname, "fixtures", "crossFeature.ts");

async function lintAs(file, code) {
  const eslint = new ESLint({ cwd: ui });
  const [result] = await eslint.lintText(code, { filePath: join(ui, file) });
  return result.messages.map((m) => ({ rule: m.ruleId, line: m.line, text: m.message }));
}

describe("the lint run on a feature that imports another feature", () => {
  const code = readFileSync(fixture, "utf8");

  it("reports every cross-feature import as an error of the layers rule", async () => {
    const messages = await lintAs("src/features/players/crossFeature.ts", code);
    expect(messages).toEqual([
      { rule: "varkolin/layers", line: 3, text: expect.stringContaining("(meta;") },
      { rule: "varkolin/layers", line: 4, text: expect.stringContaining("(lan;") },
    ]);
  });

  it("passes the same imports from the app frame, which composes the features", async () => {
    expect(await lintAs("src/app/crossFeature.ts", code)).toEqual([]);
  });

  it("keeps the fixture out of the normal lint run", async () => {
    const eslint = new ESLint({ cwd: ui });
    expect(await eslint.isPathIgnored(fixture)).toBe(true);
  });
});
