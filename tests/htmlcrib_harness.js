// Runs the HTML crib's own script on a small stand-in for the browser's page. Reads the page
// and the searches asked for; prints, for each, the keys of the rows left shown and the count
// line.
const fs = require('fs');
const page = fs.readFileSync(process.argv[2], 'utf8');
const searches = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const unescape = s => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
                       .replace(/&amp;/g, '&');
const items = [];
for (const m of page.matchAll(/<li><b>(.*?)<\/b>(.*?)<\/li>/g)) {
  const key = unescape(m[1]);
  items.push({textContent: key + unescape(m[2]), firstChild: {textContent: key}, hidden: false});
}
const letters = /data-letters="(-?[0-9]+)"/.exec(page)[1];
const element = () => ({listeners: {}, addEventListener(t, f) { this.listeners[t] = f; }});
const list = {children: items, getAttribute: () => letters};
const q = Object.assign(element(), {value: '', placeholder: ''});
const byq = Object.assign(element(), {checked: false});
const count = {textContent: ''};
const document = {getElementById: id => ({rows: list, q, byq, count})[id]};
const script = page.slice(page.indexOf('<script>') + 8, page.indexOf('</script>'));
new Function('document', 'setTimeout', 'clearTimeout', script)(document, f => f(), () => {});
const out = [];
for (const s of searches) {
  byq.checked = s.byQuestion;
  byq.listeners.change();
  q.value = s.query;
  q.listeners.input();
  out.push({shown: items.filter(i => !i.hidden).map(i => i.firstChild.textContent.slice(0, -1)),
            count: count.textContent});
}
process.stdout.write(JSON.stringify(out));
