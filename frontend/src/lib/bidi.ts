// Outside text inside the program's own sentences: isolated, so that its direction controls
// (a right-to-left override, say) cannot turn the words around it. The text's own isolate
// marks are dropped first, since a stray closing one would end the isolation early.
const isolateMarks = /[\u2066-\u2069]/g;

export function isolated(text: string): string {
  return `\u2068${text.replace(isolateMarks, '')}\u2069`;
}
