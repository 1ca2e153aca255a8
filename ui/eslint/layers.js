// The interface's import layers, as one ESLint rule:
//   src/shared/            imports nothing of src/app/ or src/features/;
//   src/features/<name>/   imports src/shared/ and its own folder: never another feature, never src/app/ (what two
//                          features need lives in src/shared/; a screen shown inside another's is passed in by
//                          src/app/, which composes the features);
//   src/app/ and the page entries may import anything.
import { dirname, relative, resolve, sep } from "node:path";

const srcDir = resolve(import.meta.dirname, "..", "src");

/** Where a file sits: "shared", "app", "feature:<name>" or "other"; null outside src/. */
function placeOf(file) {
  const rel = relative(srcDir, file);
  if (rel.startsWith("..") || rel === "") return null;
  const parts = rel.split(sep);
  if (parts[0] === "shared" || parts[0] === "app") return { layer: parts[0] };
  if (parts[0] === "features" && parts.length > 2) return { layer: "feature", feature: parts[1], rest: parts.slice(2) };
  if (parts[0] === "features" && parts.length === 2) return { layer: "feature", feature: parts[1], rest: [] };
  return { layer: "other" };
}

function check(context, node, source) {
  if (typeof source !== "string" || !source.startsWith(".")) return;
  const from = placeOf(context.filename);
  if (!from || from.layer === "app" || from.layer === "other") return;
  const to = placeOf(resolve(dirname(context.filename), source));
  if (!to) return;
  if (from.layer === "shared" && (to.layer === "app" || to.layer === "feature")) {
    context.report({ node, messageId: "sharedImportsUp", data: { source } });
  } else if (from.layer === "feature" && to.layer === "app") {
    context.report({ node, messageId: "featureImportsApp", data: { source } });
  } else if (from.layer === "feature" && to.layer === "feature" && to.feature !== from.feature) {
    context.report({ node, messageId: "featureImportsFeature", data: { source, feature: to.feature } });
  }
}

const rule = {
  meta: {
    type: "problem",
    docs: { description: "keeps shared/, app/ and each feature's folder to their import layers" },
    schema: [],
    messages: {
      sharedImportsUp: "shared/ imports no feature and nothing of app/: {{source}}",
      featureImportsApp: "a feature does not import the app frame: {{source}}",
      featureImportsFeature:
        "a feature imports no other feature ({{feature}}; share through shared/ or app/): {{source}}",
    },
  },
  create(context) {
    const visit = (node) => check(context, node.source ?? node, node.source?.value);
    return {
      ImportDeclaration: visit,
      ExportNamedDeclaration: (node) => node.source && visit(node),
      ExportAllDeclaration: visit,
      ImportExpression: (node) => node.source.type === "Literal" && check(context, node, node.source.value),
    };
  },
};

export default { meta: { name: "varkolin-layers" }, rules: { layers: rule } };
