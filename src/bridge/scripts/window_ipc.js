// window.ipc for the top frame: the page's way to the "ipc" message handler.
Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function(x) { window.webkit.messageHandlers['ipc'].postMessage(x) } }) });
