// The texts the Markdown benchmark renders, each cut or filled to one size: ordinary news
// bodies with each line ending, and the classes of hostile text.

const ordinaryBlocks = [
  "## Season update",
  "This week we added **three new tables** and fixed a _few_ scoring issues. Read the [release notes](https://tavrix.example/notes) for details, or ask in `#tables`.",
  "- Attack from Mars: new lighting\n- Medieval Madness: ramps tuned\n- Twilight Zone: *clock* fixed",
  "> Thanks to every player who sent a report. Your help matters.",
  "1. Open the library\n2. Pick a table\n3. Press play",
  "La coupe d’hiver commence lundi : trois semaines de tournois, un classement par table et des lots pour les dix premiers. Les scores comptent dès la première partie.",
];

function fill(unit, size) {
  let text = "";
  while (text.length < size) text += unit(text.length);
  return text.slice(0, size);
}

export function ordinary(size, eol) {
  let index = 0;
  return fill(() => `${ordinaryBlocks[index++ % ordinaryBlocks.length]}\n\n`.replace(/\n/g, eol), size);
}

export function texts(size) {
  const half = Math.floor((size - 1) / 2);
  return [
    ["ordinary, LF", ordinary(size, "\n")],
    ["ordinary, CRLF", ordinary(size, "\r\n")],
    ["ordinary, lone CR", ordinary(size, "\r")],
    ["ordinary without links, LF", ordinary(size, "\n").replace(/\(https:\/\/tavrix\.example\/notes\)/g, "")],
    ["brackets", `${"[".repeat(half)}x${"]".repeat(size - half - 1)}`],
    ["lazy quotes", fill((at) => `${">".repeat((at % 19) + 1)} quoted line\nlazy continuation\n`, size)],
    ["emphasis runs", fill(() => "*a **b _c __d ", size)],
    ["tables", `| ${"h | ".repeat(40)}\n|${" - |".repeat(40)}\n${fill(() => `| ${"cell | ".repeat(40)}\n`, size)}`.slice(0, size)],
    ["reference links", fill((at) => `[link ${at}] and [link ${at}][] ![p][link ${at}]\n\n[link ${at}]: https://tavrix.example/${at} "t"\n\n`, size)],
  ];
}
