// A stand-in for the maker's web API on loopback: answers from a script of routes,
// records every request, and answers CORS preflights the way the real service must.
import http from "node:http";

const corsHeaders = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers":
    "authorization, x-device-id, x-app-locale, content-type, accept",
  "Access-Control-Allow-Methods": "GET, POST, PATCH, PUT, DELETE",
};

// routes: { 'GET /api/v1/me': answer | answer[] | (request) => answer }, where an answer is
// { status?, body?, raw?, headers? }; a list is served one entry per request, the last repeating.
export async function startFakeWebApi(routes = {}) {
  const requests = [];
  const served = new Map();
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => {
      body += chunk;
    });
    req.on("end", () => {
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      const record = {
        method: req.method,
        path: url.pathname,
        query: url.search,
        headers: req.headers,
        body,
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
      if (Array.isArray(answer)) {
        const index = served.get(key) ?? 0;
        served.set(key, index + 1);
        answer = answer[Math.min(index, answer.length - 1)];
      }
      if (answer === undefined)
        answer = {
          status: 404,
          body: { error: { message: `no route ${key}` } },
        };
      if (answer.hang) return;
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
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
