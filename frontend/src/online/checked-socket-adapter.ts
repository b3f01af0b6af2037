// The client's socket decodes the content of every notification and chat message it receives
// and throws on the first that is not JSON, losing the rest of the frame. This adapter hands it
// only the records whose content decodes; the others are logged and left out.
import { WebSocketAdapterText, type SocketMessageHandler } from '@heroiclabs/nakama-js';
import { decodedOneByOne, jsonContent } from './server-records';

interface ContentRecord {
  content?: unknown;
}

interface SocketFrame {
  notifications?: { notifications?: ContentRecord[] };
  channel_message?: ContentRecord;
}

function isFrame(value: unknown): value is SocketFrame {
  return typeof value === 'object' && value !== null;
}

// The record itself once its content is known to decode.
function checkedContent<Checked extends ContentRecord>(record: Checked): Checked {
  jsonContent(record.content);
  return record;
}

// The frame with what the client can decode, or null when nothing of it is left.
function decodableFrame(frame: unknown, leftOut: (message: string) => void): unknown {
  if (!isFrame(frame)) return frame;
  const list = frame.notifications?.notifications;
  if (frame.notifications && Array.isArray(list))
    frame.notifications.notifications = decodedOneByOne(
      list,
      checkedContent,
      leftOut,
      'A notification',
    );
  const message = frame.channel_message;
  if (message !== undefined) {
    const [kept] = decodedOneByOne([message], checkedContent, leftOut, 'A chat message');
    if (kept === undefined) return null;
  }
  return frame;
}

export class CheckedSocketAdapter extends WebSocketAdapterText {
  readonly #leftOut: (message: string) => void;

  constructor(leftOut: (message: string) => void) {
    super();
    this.#leftOut = leftOut;
  }

  override get onMessage(): SocketMessageHandler | null {
    return super.onMessage;
  }

  override set onMessage(handler: SocketMessageHandler | null) {
    super.onMessage =
      handler &&
      ((frame: unknown) => {
        const kept = decodableFrame(frame, this.#leftOut);
        if (kept !== null) handler(kept);
      });
  }
}
