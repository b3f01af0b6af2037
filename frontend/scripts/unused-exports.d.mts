export function unusedExports(srcDir: string, extraImporters?: string[]): string[];
