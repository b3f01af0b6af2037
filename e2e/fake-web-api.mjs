// A stand-in for the maker's web API on loopback: answers from a script of routes,
// records every request, and answers CORS preflights the way the real service must.
import { createHash } from "node:crypto";
import http from "node:http";

const corsHeaders = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers":
    "authorization, x-device-id, x-app-locale, content-type, accept",
  "Access-Control-Allow-Methods": "GET, POST, PATCH, PUT, DELETE",
};

// routes: { 'GET /api/v1/me': answer | answer[] | (request) => answer }, where an answer is
// { status?, body?, raw?, bytes?, chunkBytes?, chunkDelayMs?, holdAfter?, hold?, headers? }; a list is served one
// entry per request, the last repeating; a function may return a promise of an answer, which
// holds the request until it settles. `fallback(request)` answers what no route names (undefined: 404).
export async function startFakeWebApi(routes = {}, { fallback, port = 0 } = {}) {
  const requests = [];
  const served = new Map();
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (chunk) => {
      chunks.push(chunk);
    });
    req.on("end", () => {
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      const bytes = Buffer.concat(chunks);
      const record = {
        method: req.method,
        path: url.pathname,
        query: url.search,
        headers: req.headers,
        body: bytes.toString("utf8"),
        // The body as sent, for binary uploads.
        bytes,
        at: Date.now(),
      };
      if (req.method === "OPTIONS") {
        res.writeHead(204, corsHeaders).end();
        return;
      }
      requests.push(record);
      const key = `${req.method} ${url.pathname}`;
      let answer = routes[key];
      if (typeof answer === "function") answer = answer(record);
      if (answer instanceof Promise) {
        answer.then((later) => respond(res, later));
        return;
      }
      if (Array.isArray(answer)) {
        const index = served.get(key) ?? 0;
        served.set(key, index + 1);
        answer = answer[Math.min(index, answer.length - 1)];
      }
      if (answer === undefined && fallback) answer = fallback(record);
      if (answer === undefined)
        answer = {
          status: 404,
          body: { error: { message: `no route ${key}` } },
        };
      respond(res, answer);
    });
  });

  function respond(res, answer) {
    if (answer.hang) return;
    if (answer.bytes !== undefined) {
      res.writeHead(answer.status ?? 200, {
        ...corsHeaders,
        "Content-Type": "application/octet-stream",
        "Content-Length": answer.bytes.length,
        ...(answer.headers ?? {}),
      });
      if (!answer.chunkDelayMs) {
        res.end(answer.bytes);
        return;
      }
      // A slow line: the bytes in pieces, a pause between them.
      const piece = answer.chunkBytes ?? 32 * 1024;
      let offset = 0;
      let hold = answer.hold;
      const next = () => {
        if (res.destroyed) return;
        // Held after `holdAfter` bytes until the `hold` promise settles.
        if (hold && offset >= (answer.holdAfter ?? 0)) {
          const waiting = hold;
          hold = undefined;
          waiting.then(next, next);
          return;
        }
        const end = Math.min(offset + piece, answer.bytes.length);
        res.write(answer.bytes.subarray(offset, end));
        offset = end;
        if (offset >= answer.bytes.length) res.end();
        else setTimeout(next, answer.chunkDelayMs);
      };
      next();
      return;
    }
    const text =
      answer.raw ??
      (answer.body === undefined ? "" : JSON.stringify(answer.body));
    res.writeHead(answer.status ?? 200, {
      ...corsHeaders,
      "Content-Type":
        answer.raw === undefined ? "application/json" : "text/html",
      ...(answer.headers ?? {}),
    });
    res.end(text);
  }
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const address = server.address();
  return {
    url: `http://127.0.0.1:${address.port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

// The service as the boot, the set-up wizard and the login meet it: health and maintenance
// switches, device registration (token, pending, registered, claim), the account behind an
// API key, and the framework's latest version with a package served from here; `routes` adds
// the routes of other flows.
export async function startFakeService({
  profile = {
    id: 7,
    uuid: "u-7",
    username: "ada",
    initials: "AL",
    email: "ada@example.org",
  },
  framework = null,
  port = 0,
  // More routes, as startFakeWebApi takes them; they win over the ones here.
  routes: extraRoutes = {},
} = {}) {
  const state = {
    healthy: true,
    maintenance: { enabled: false, message: "" },
    devices: new Map(),
    // The last avatar upload: { name, filename, type, bytes }, or null.
    avatar: null,
    apiKeys: new Map(),
    profile,
    framework,
  };
  let counter = 0;
  const data = (body, status = 200) => ({ status, body: { data: body } });
  const failure = (status, message) => ({
    status,
    body: { error: { message } },
  });
  const json = (record) => {
    try {
      return JSON.parse(record.body || "{}");
    } catch {
      return {};
    }
  };
  const unavailable = () => failure(503, "service unavailable");
  // Unique across runs too, as keys a world kept from an earlier run stay valid.
  const newApiKey = () => {
    counter += 1;
    return `api-key-${counter}-${Date.now().toString(36)}`;
  };
  const authorised = (record) => {
    const auth = record.headers.authorization ?? "";
    const key = auth.startsWith("Bearer ") ? auth.slice(7) : null;
    return key !== null && state.apiKeys.has(key) && state.profile !== null;
  };

  const routes = {
    "GET /api/v1/__health": () => {
      if (state.healthy === "hang") return { hang: true };
      return state.healthy ? data({ status: "ok" }) : unavailable();
    },
    "GET /api/v1/__maintenance": () =>
      state.healthy === true ? data({ ...state.maintenance }) : unavailable(),
    "POST /api/v1/device/registration-token": (record) => {
      const { deviceName } = json(record);
      if (typeof deviceName !== "string" || deviceName === "")
        return failure(422, "deviceName is required");
      counter += 1;
      const deviceToken = `device-token-${counter}-${Date.now().toString(36)}`;
      state.devices.set(deviceToken, {
        deviceName,
        status: "pending",
        claimToken: null,
      });
      return data({ deviceToken });
    },
    "POST /api/v1/device/claim-api-key": (record) => {
      const { deviceToken, claimToken, deviceName } = json(record);
      const device = state.devices.get(deviceToken);
      if (
        !device ||
        device.status !== "registered" ||
        device.claimToken !== claimToken
      )
        return failure(422, "invalid claim");
      device.status = "claimed";
      const apiKey = newApiKey();
      state.apiKeys.set(apiKey, deviceName);
      return data({ apiKey });
    },
    "GET /api/v1/me": (record) => {
      if (!authorised(record)) return failure(401, "Unauthorized");
      return data(state.profile);
    },
    "GET /api/v1/frameworks/latest": () => {
      if (!state.framework) return failure(404, "no framework");
      const { version, vpinmameVersion, zentoloVersion } = state.framework;
      return data({ version, vpinmameVersion, zentoloVersion });
    },
    "GET /api/v1/frameworks/download": () => {
      if (!state.framework) return failure(404, "no framework");
      return data({
        url: state.framework.url ?? `${api.url}/files/framework.tvpak`,
        signature: state.framework.md5 ?? md5(state.framework.bytes),
        version: state.framework.version,
      });
    },
    // The account's picture: a multipart upload (field "avatar") stored here and given back
    // in the profile as a data: address (the page only shows https and data: pictures).
    "POST /api/v1/me/avatar": (record) => {
      if (!authorised(record)) return failure(401, "Unauthorized");
      const part = multipartField(record, "avatar");
      if (part === null) return failure(422, "avatar is required");
      state.avatar = part;
      state.profile = {
        ...state.profile,
        avatarUrl: `data:${part.type};base64,${part.bytes.toString("base64")}`,
      };
      return data(state.profile);
    },
    "DELETE /api/v1/me/avatar": (record) => {
      if (!authorised(record)) return failure(401, "Unauthorized");
      state.avatar = null;
      state.profile = { ...state.profile, avatarUrl: null };
      return data(state.profile);
    },
    "GET /files/framework.tvpak": () =>
      state.framework
        ? { bytes: state.framework.bytes }
        : failure(404, "no framework"),
    ...extraRoutes,
  };

  const statusPrefix = "/api/v1/device/registration-status/";
  const api = await startFakeWebApi({ ...routes, ...extraRoutes }, {
    port,
    fallback: (record) => {
      if (record.method !== "GET" || !record.path.startsWith(statusPrefix))
        return undefined;
      const token = decodeURIComponent(record.path.slice(statusPrefix.length));
      const device = state.devices.get(token);
      if (!device) return failure(404, "unknown device");
      return data({ status: device.status, claimToken: device.claimToken });
    },
  });

  return {
    ...api,
    state,
    // true, false (503), or "hang" (no answer at all).
    setHealthy(healthy) {
      state.healthy = healthy;
    },
    setMaintenance(enabled, message = "") {
      state.maintenance = { enabled, message };
    },
    setProfile(next) {
      state.profile = next;
    },
    setFramework(next) {
      state.framework = next;
    },
    // The user finished the site's page: the device is registered, a claim token waits.
    registerDevice(deviceToken) {
      const device = state.devices.get(deviceToken);
      if (!device) throw new Error(`no device token ${deviceToken}`);
      counter += 1;
      device.status = "registered";
      device.claimToken = `claim-${counter}`;
    },
    // The token of the last device that asked for one.
    lastDeviceToken() {
      return Array.from(state.devices.keys()).at(-1) ?? null;
    },
    // An API key the service accepts, as a device registered earlier holds.
    issueApiKey(deviceName = "e2e-host") {
      const apiKey = newApiKey();
      state.apiKeys.set(apiKey, deviceName);
      return apiKey;
    },
  };
}

// One field of a multipart/form-data body: { name, filename, type, bytes }, or null.
export function multipartField(record, name) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(record.headers["content-type"] ?? "");
  if (!boundary) return null;
  const marker = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const body = record.bytes;
  let start = body.indexOf(marker);
  while (start !== -1) {
    const next = body.indexOf(marker, start + marker.length);
    if (next === -1) break;
    const part = body.subarray(start + marker.length + 2, next - 2);
    const split = part.indexOf("\r\n\r\n");
    if (split !== -1) {
      const head = part.subarray(0, split).toString("utf8");
      const field = /name="([^"]*)"/.exec(head)?.[1];
      if (field === name) {
        return {
          name: field,
          filename: /filename="([^"]*)"/.exec(head)?.[1] ?? null,
          type: /content-type:\s*([^\r\n]+)/i.exec(head)?.[1]?.trim() ?? "application/octet-stream",
          bytes: Buffer.from(part.subarray(split + 4)),
        };
      }
    }
    start = next;
  }
  return null;
}

export function md5(bytes) {
  return createHash("md5").update(bytes).digest("hex");
}
