// Injected into every page of the program before the page's own scripts.
// invoke() sends one call to the shell and settles with its answer; the
// calling window is known to the shell from the web view, never from here.
(function () {
  "use strict";
  if (window.__QUENBY__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quenby;
  if (!handler) return;
  // Bound now, so a page script that replaces window.webkit later changes nothing.
  const post = handler.postMessage.bind(handler);
  const CLOSE_REQUESTED = "quenby://close-requested";

  // Typed arrays reach the shell as plain objects, so raw bytes travel as
  // base64 text.
  function base64(bytes) {
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function invoke(name, args) {
    let sent;
    try {
      let message;
      if (args instanceof ArrayBuffer) args = new Uint8Array(args);
      if (args instanceof Uint8Array) message = { cmd: String(name), bytes: base64(args) };
      else message = { cmd: String(name), payload: JSON.stringify(args === undefined ? {} : args) };
      sent = post(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    // The shell answers with text, "o" + JSON text or "e" + the one error
    // text, which arrives as the message of the rejection.
    return sent.then(
      function () {
        throw "the shell sent no answer";
      },
      function (e) {
        const answer = e && e.message;
        if (typeof answer !== "string" || answer.length === 0) throw "the shell sent no answer";
        if (answer[0] === "o") return JSON.parse(answer.slice(1));
        if (answer[0] === "e") throw answer.slice(1);
        throw answer;
      }
    );
  }

  const listeners = new Map(); // id -> { event, handler }
  let nextId = 1;
  let closing = false;

  function listen(event, fn) {
    const id = nextId++;
    listeners.set(id, { event: event, handler: fn });
    return invoke("plugin:event|listen", { event: event, handler: id }).then(
      function () {
        return function () {
          return unlisten(event, id);
        };
      },
      function (e) {
        listeners.delete(id);
        throw e;
      }
    );
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke("plugin:event|unlisten", { event: event, eventId: id });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  // A close request: the window goes unless a handler calls preventDefault().
  // A request that comes while the handlers of an earlier one still run is
  // not held back, so a busy close can always be cut short.
  function deliverClose(handlers) {
    if (closing) return invoke("plugin:window|destroy", {});
    closing = true;
    let prevented = false;
    const evt = {
      event: CLOSE_REQUESTED,
      payload: null,
      preventDefault: function () {
        prevented = true;
      },
      isPreventDefault: function () {
        return prevented;
      },
    };
    const runs = handlers.map(function (fn) {
      try {
        return Promise.resolve(fn(evt));
      } catch (e) {
        return Promise.reject(e);
      }
    });
    return Promise.allSettled(runs).then(function () {
      closing = false;
      if (!prevented) return invoke("plugin:window|destroy", {});
    });
  }

  function deliver(event, payloadText) {
    const handlers = [];
    listeners.forEach(function (l) {
      if (l.event === event) handlers.push(l.handler);
    });
    if (event === CLOSE_REQUESTED) return void deliverClose(handlers);
    const payload = JSON.parse(payloadText);
    handlers.forEach(function (fn) {
      try {
        fn({ event: event, payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  // The updater's check: null, or the offered release with download(onEvent)
  // and install(). Progress comes back as events to this window only, under
  // a name of the download's own; Finished arrives before the download's
  // answer, and only once the package verified.
  function checkForUpdate(options) {
    const o = options || {};
    return invoke("plugin:updater|check", { timeout: o.timeout, headers: o.headers || null }).then(function (u) {
      if (u === null) return null;
      const rid = u.rid;
      function download(onEvent) {
        const id = nextId++;
        const name = "quenby://updater-download/" + id;
        let finished = false;
        let whenFinished;
        const finishedSeen = new Promise(function (resolve) {
          whenFinished = resolve;
        });
        listeners.set(id, {
          event: name,
          handler: function (e) {
            if (e.payload && e.payload.event === "Finished") {
              finished = true;
              whenFinished();
            }
            if (typeof onEvent === "function") onEvent(e.payload);
          },
        });
        return invoke("plugin:updater|download", { rid: rid, onEvent: name }).then(
          function () {
            return (finished ? Promise.resolve() : finishedSeen).then(function () {
              listeners.delete(id);
            });
          },
          function (e) {
            listeners.delete(id);
            throw e;
          }
        );
      }
      function install() {
        return invoke("plugin:updater|install", { rid: rid });
      }
      return {
        rid: rid,
        currentVersion: u.currentVersion,
        version: u.version,
        date: u.date,
        body: u.body,
        rawJson: u.rawJson,
        download: download,
        install: install,
      };
    });
  }

  const bridge = {
    invoke: invoke,
    updater: Object.freeze({ check: checkForUpdate }),
    event: Object.freeze({ emit: emit, emitTo: emitTo, listen: listen, unlisten: unlisten }),
  };
  Object.defineProperty(bridge, "__deliver", { value: deliver });
  Object.defineProperty(window, "__QUENBY__", { value: Object.freeze(bridge), enumerable: false });
})();
