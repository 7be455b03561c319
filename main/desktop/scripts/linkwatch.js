// Runs in the application's own script world: the page's scripts are off and cannot see
// it. It stops every link click before the engine acts on it and hands the raw href over
// (to LinkBridge, main/desktop/linkbridge.h), because the engine never reports addresses
// it cannot parse.
(function () {
    'use strict';
    // Without the channel (frames inside a page) clicks are left to the engine.
    if (window.__murrelinLinkWatch || typeof qt === 'undefined' || !qt.webChannelTransport)
        return;
    window.__murrelinLinkWatch = true;
    var bridge = null;
    var waiting = [];
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.murrelinLinks;
        waiting.forEach(function (click) { bridge.linkClicked(click[0], click[1], click[2], click[3]); });
        waiting = [];
    });
    function linkOf(event) {
        var node = event.target;
        if (node && node.nodeType !== 1)
            node = node.parentElement;
        return node && node.closest ? node.closest('a[href], area[href]') : null;
    }
    document.addEventListener('click', function (event) {
        var link = linkOf(event);
        if (!link)
            return;
        event.preventDefault();
        // detail: the engine's count of clicks in a row (a double click's second is 2).
        var click = [link.getAttribute('href'), String(link.href), link.getAttribute('target') || '',
            event.detail || 0];
        if (bridge)
            bridge.linkClicked(click[0], click[1], click[2], click[3]);
        else
            waiting.push(click);
    }, true);
    // A middle click would open a new window.
    document.addEventListener('auxclick', function (event) {
        if (linkOf(event))
            event.preventDefault();
    }, true);
})();
