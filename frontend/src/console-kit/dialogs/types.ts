// The shapes shared by the console's modals and dialogs.
export type ModalPlacement = 'center' | 'left' | 'right' | 'bottom';
export type DialogTone = 'neutral' | 'info' | 'success' | 'warning' | 'error';
export type DialogActionStyle = 'primary' | 'secondary' | 'danger' | 'play';
