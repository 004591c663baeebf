// The vault screens end by reloading the page; tests replace `reload` here.
export const pageReload = {
  reload: (): void => window.location.reload(),
};
