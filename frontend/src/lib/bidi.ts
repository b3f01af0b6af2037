// Outside text inside the program's own sentences: isolated, so that its direction controls
// (a right-to-left override, say) cannot turn the words around it. The text's own isolate
// marks are dropped first, since a stray closing one would end the isolation early.
const isolateMarks = /[\u2066-\u2069]/g;

export function isolated(text: string): string {
  return `\u2068${text.replace(isolateMarks, '')}\u2069`;
}

// Letters written right to left (Hebrew, Arabic and their neighbours, in both planes) and the
// direction controls themselves.
const turning =
  /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;

// Whether text could turn the words around it. In these left-to-right pages a text without
// right-to-left letters or direction controls reads the same isolated or not.
export function canTurn(text: string): boolean {
  return turning.test(text);
}

// The text as it may stand in a sentence: isolated when it could turn it, else as it is.
export function isolatedIfTurning(text: string): string {
  return canTurn(text) ? isolated(text) : text;
}
