#include "print/HtmlCrib.h"

namespace brevaro {

namespace {

const char *const Head = R"(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="Brevaro">
<title>%1</title>
<style>
body{margin:0;font:16px/1.35 "PT Sans Narrow","DejaVu Sans Condensed","Roboto Condensed",
 "Arial Narrow",sans-serif;color:#111;background:#fff}
header{position:sticky;top:0;background:#f4f4f4;border-bottom:1px solid #ccc;padding:8px 10px}
h1{font-size:15px;margin:0 0 6px;font-weight:normal;overflow-wrap:anywhere}
input{box-sizing:border-box;width:100%;font:inherit;font-size:18px;padding:6px 8px;
 border:1px solid #999;border-radius:4px}
#count{font-size:13px;color:#555;margin-top:4px}
ol{list-style:none;margin:0;padding:4px 10px 40px}
li{padding:3px 0 3px 1em;text-indent:-1em;border-bottom:1px solid #eee;overflow-wrap:anywhere}
li[hidden]{display:none}
b{font-weight:bold}
@media (min-width:700px){ol{columns:3 18em;column-gap:2em}li{break-inside:avoid}}
</style>
</head>
<body>
<header>
<h1>%1</h1>
<input id="q" type="search" placeholder="Поиск по сокращению или ответу" autocomplete="off"
 aria-label="Поиск">
<div id="count"></div>
</header>
<ol id="rows">
)";

const char *const Tail = R"(</ol>
<script>
(function () {
  var items = document.getElementById('rows').children;
  var q = document.getElementById('q'), count = document.getElementById('count');
  var norm = function (s) { return s.toLowerCase().replace(/ё/g, 'е'); };
  var texts = [];
  for (var i = 0; i < items.length; i++) texts.push(norm(items[i].textContent));
  var timer = 0;
  function show() {
    var words = norm(q.value).split(/\s+/).filter(Boolean), shown = 0;
    for (var i = 0; i < items.length; i++) {
      var hit = true;
      for (var w = 0; w < words.length && hit; w++) hit = texts[i].indexOf(words[w]) >= 0;
      items[i].hidden = !hit;
      if (hit) shown++;
    }
    count.textContent = words.length ? 'Найдено: ' + shown + ' из ' + items.length
                                     : 'Строк: ' + items.length;
  }
  q.addEventListener('input', function () {
    clearTimeout(timer);
    timer = setTimeout(show, items.length > 20000 ? 150 : 0);
  });
  show();
})();
</script>
</body>
</html>
)";

} // namespace

QByteArray htmlCrib(const RowList &rows, const QString &title)
{
    QString out = QString::fromUtf8(Head).arg(title.toHtmlEscaped());
    out.reserve(out.size() + rows.size() * 48 + 2048);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        out += QLatin1String("<li><b>");
        out += rows.key(i).toHtmlEscaped();
        out += QLatin1String("=</b>");
        out += rows.answer(i).toHtmlEscaped();
        out += QLatin1String("</li>\n");
    }
    out += QString::fromUtf8(Tail);
    return out.toUtf8();
}

SaveResult writeHtmlCrib(const QString &path, const RowList &rows, const QString &title)
{
    return writeOutput(path, htmlCrib(rows, title));
}

} // namespace brevaro
