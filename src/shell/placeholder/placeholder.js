// The customer display shows what the register publishes; the main window
// says which window it is.
const display = new URLSearchParams(location.search).get("display") === "1";
const status = document.getElementById("status");
if (display) {
  document.title = "Quenby customer display";
  status.textContent = "Customer display";
  window.__QUENBY__?.event.listen("tillwright://display", (e) => {
    status.textContent = JSON.stringify(e.payload);
  });
}
