// The harness's own bounds, without the program: a test case that hangs fails on its own
// limit, naming it, instead of holding its file until the file's limit.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { explained, limits } from "../harness.mjs";

describe("a test case's limit", () => {
  it("fails a case that never ends once its limit has passed", async () => {
    const never = new Promise(() => undefined);
    await assert.rejects(explained(null, () => never, { limitMs: 200 }), (error) => {
      assert.match(error.message, /^the test case was still running after 0\.2 s\n\(program not started\)$/);
      return true;
    });
  });

  it("gives back what a case returns or throws, within the limit", async () => {
    assert.equal(await explained(null, async () => "done", { limitMs: 1_000 }), "done");
    await assert.rejects(
      explained(null, async () => {
        throw new Error("the button stayed disabled");
      }),
      (error) => {
        assert.equal(error.message, "the button stayed disabled\n(program not started)");
        return true;
      },
    );
  });

  it("bounds every case by default, inside a file's limit", () => {
    assert.ok(Number.isFinite(limits.caseMs) && limits.caseMs > 0);
    assert.ok(limits.caseMs < limits.fileMs, "a case's limit under its file's");
  });
});
