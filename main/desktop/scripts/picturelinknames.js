// A picture link has no text of its own, so a screen reader would read its address: it is
// named after the goods title of its own cell, else after the cell's seller ("#tkname",
// "#tkshop a" in the markup of main/search/resultpage.cpp; grid.js gathers each cell, so
// this runs after it). Never from another cell: a blank title must not lend the picture a
// neighbour's goods, so without a name in its cell it stays unnamed.
(function () {
    'use strict';
    if (location.protocol !== 'murrelin-page:')
        return;
    function lineText(cell, selector) {
        var line = cell.querySelector(selector);
        return line ? line.textContent.trim() : '';
    }
    Array.prototype.forEach.call(document.querySelectorAll('.murrelin-cell a[href]'), function (a) {
        if (a.textContent.trim() || a.hasAttribute('aria-label') || !a.querySelector('img'))
            return;
        var cell = a.closest('.murrelin-cell');
        var name = lineText(cell, '#tkname') || lineText(cell, '#tkshop a');
        if (name)
            a.setAttribute('aria-label', name);
    });
})();
