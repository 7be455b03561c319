// The result pages (main/search/resultpage.cpp) close each goods cell's dt early, so its
// title, seller and reputation lines stand loose in the list and the engine stairs them
// down the page instead of lining the cells up four to a row. Written documents get each
// dt and the lines after it gathered into one box; the written markup itself stays as it
// was. Relies on that markup: the ".listbox > dl" lists and the dt opening each cell.
//
// The list is 760 px wide and the windows' views are 773 px, which the vertical scroll bar
// leaves 758: a horizontal scroll bar would scroll two px of the last cell's blank margin.
// An overflow of a few px is cut off instead; a wider one (a zoomed page) keeps its bar.
(function () {
    'use strict';
    if (location.protocol !== 'murrelin-page:')
        return;
    var lists = document.querySelectorAll('.listbox > dl');
    if (!lists.length)
        return;
    var style = document.createElement('style');
    style.textContent =
        '.listbox dl > .murrelin-cell { float: left; width: 190px; height: 380px; overflow: hidden; }' +
        '.listbox dl > .murrelin-cell > dt { float: none; height: auto; }' +
        '.listbox dl > .murrelin-cell > dt > span { margin: 0 auto; }' +
        '.listbox dl > .murrelin-cell p { width: 164px; margin: 3px auto; overflow: hidden; }' +
        '.listbox dl > .murrelin-cell > img { display: block; margin: 0 auto; }';
    document.head.appendChild(style);
    var root = document.documentElement;
    function fitWidth() {
        root.style.overflowX = '';
        var over = root.scrollWidth - root.clientWidth;
        root.style.overflowX = over > 0 && over <= 4 ? 'hidden' : '';
    }
    Array.prototype.forEach.call(lists, function (list) {
        var cell = null;
        Array.prototype.slice.call(list.childNodes).forEach(function (node) {
            if (node.nodeType === 1 && node.tagName === 'DT') {
                cell = document.createElement('div');
                cell.className = 'murrelin-cell';
                list.insertBefore(cell, node);
            }
            if (cell)
                cell.appendChild(node);
        });
    });
    fitWidth();
    // A zoom changes the width the page is laid out in.
    new ResizeObserver(fitWidth).observe(root);
})();
