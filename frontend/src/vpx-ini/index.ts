export { editVpxIni, type VpxIniEdits } from './editor';
export { parseVpxIni, readVpxIni, updateVpxIni, type VpxIniValues } from './file';
