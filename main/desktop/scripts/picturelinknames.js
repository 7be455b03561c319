// A picture link has no text of its own, so a screen reader would read its address: it is
// named after the link to the same address that has text (the goods title or the seller's
// nick), else after the title or seller of its cell ("#tkname", "#tkshop a" in the markup
// of main/search/resultpage.cpp). Runs after grid.js.
(function () {
    'use strict';
    if (location.protocol !== 'murrelin-page:')
        return;
    var named = {};
    Array.prototype.forEach.call(document.querySelectorAll('a[href]'), function (a) {
        var text = a.textContent.trim();
        if (text && !named[a.getAttribute('href')])
            named[a.getAttribute('href')] = text;
    });
    Array.prototype.forEach.call(document.querySelectorAll('a[href]'), function (a) {
        if (a.textContent.trim() || a.hasAttribute('aria-label') || !a.querySelector('img'))
            return;
        var name = named[a.getAttribute('href')];
        for (var node = a.parentElement; !name && node && node !== document.body; node = node.parentElement) {
            var line = node.querySelector('#tkname, #tkshop a');
            if (line && line.textContent.trim())
                name = line.textContent.trim();
        }
        if (name)
            a.setAttribute('aria-label', name);
    });
})();
