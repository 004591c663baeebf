"""Steps the drivers of the products screens share: the demo's product list
opened, and a new medicine's editor opened whole (a person waits for its reads
before pressing Save). Each answers whether it got there, for its caller to check."""

ROWS = "[...document.querySelectorAll('.prod-tbl tbody tr')]"


def products_listed(w):
    """Opens Products from the side menu; True once the demo's products are listed."""
    w.click("nav.nav button", "Products")
    return w.wait(f"{ROWS}.some(r => r.querySelector('.bdg-good'))")


def new_medicine(w):
    """Opens the editor of a new medicine from the list's bar; True once it is whole."""
    w.click(".prod-bar .btn-pri")
    return w.whole(".medform")
