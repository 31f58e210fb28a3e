// Keyboard use beyond the map's own keys: the list of keys (opened with ?), and the list of
// changes as one stop of the tab order whose entries the arrow keys walk and Enter selects.
(function (viewer) {
  'use strict';

  // The dialog opens from its button and from ?; Escape and its Close button close it, and the
  // focus goes back where it was.
  function setUpKeyHelp(dialog, button) {
    const open = () => { if (!dialog.open) dialog.showModal(); };
    button.addEventListener('click', open);
    return open;
  }

  // Entries of list (li elements with data-index) take the focus in turn: one of them is in the tab
  // order (the selected one, or the first), Up and Down move the focus, Enter and Space choose.
  function setUpListKeys(list, onChoose) {
    list.addEventListener('keydown', (event) => {
      const item = event.target.closest('li[data-index]');
      if (!item || event.ctrlKey || event.metaKey || event.altKey) return;
      let next = null;
      if (event.key === 'Enter' || event.key === ' ') {
        onChoose(Number(item.dataset.index));
      } else if (event.key === 'ArrowDown') {
        next = item.nextElementSibling;
      } else if (event.key === 'ArrowUp') {
        next = item.previousElementSibling;
      } else if (event.key === 'Home') {
        next = list.firstElementChild;
      } else if (event.key === 'End') {
        next = list.lastElementChild;
      } else {
        return;
      }
      event.preventDefault();
      event.stopPropagation();
      if (next) focusEntry(list, next);
    });
  }

  function focusEntry(list, item) {
    for (const other of list.children) other.tabIndex = other === item ? 0 : -1;
    item.focus();
  }

  // After the list is filled anew: one entry in the tab order, and the focus kept on the list if
  // it was there.
  function afterListRender(list, hadFocus) {
    const item = list.querySelector('li.selected') || list.firstElementChild;
    if (!item) return;
    for (const other of list.children) other.tabIndex = other === item ? 0 : -1;
    if (hadFocus) item.focus({ preventScroll: false });
  }

  viewer.keyboard = { setUpKeyHelp, setUpListKeys, afterListRender };
})(self.terrainViewer = self.terrainViewer || {});
