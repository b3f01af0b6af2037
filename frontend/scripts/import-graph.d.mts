export function moduleImports(file: string, kind?: 'every' | 'static-values'): string[];
export function folderOf(relativePath: string): string;
export interface ImportGraph {
  files: Map<string, Set<string>>;
  folders: Map<string, Map<string, string[]>>;
}
export function readImportGraph(srcDir: string): ImportGraph;
export function circles(edges: Map<string, Iterable<string>>): string[][];
export function folderEdges(graph: ImportGraph): Map<string, Iterable<string>>;
export function entrySkips(graph: ImportGraph, ignoredPrefixes?: string[]): string[];
