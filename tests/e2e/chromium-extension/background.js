// Sends one "list" request to the host and logs the reply on one console line, which the test reads
// from Chromium's log on standard error.
chrome.runtime.sendNativeMessage(
  'com.feldmarrow.qltpass',
  {action: 'list', url: 'https://www.shop.test/login'},
  (reply) => {
    const error = chrome.runtime.lastError ? chrome.runtime.lastError.message : '';
    console.log('QLTREPLY ' + JSON.stringify({reply: reply === undefined ? null : reply, error: error}));
  });
