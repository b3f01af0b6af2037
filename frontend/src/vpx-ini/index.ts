export { editVpxIni, type VpxIniEdits } from './editor';
export { parseVpxIni, readVpxIni, updateVpxIni, vpxIniValue, type VpxIniValues } from './file';
