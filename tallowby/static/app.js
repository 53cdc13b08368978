// The page's side of the desktop bridge: file-dialog requests to the shell,
// their answers, the search shortcut, and the audio files of the chosen folder.
(function () {
  "use strict";

  const KINDS = ["directory", "audio_file", "catalog_file", "catalog_parent",
                 "catalog_activation", "catalog_save", "save_wav"];

  let files = [];
  let folderShown = false;
  let focusCount = 0;

  function byId(id) {
    return document.getElementById(id);
  }

  function bridge() {
    const webkit = window.webkit;
    const handlers = webkit && webkit.messageHandlers;
    return (handlers && handlers.tallowby) || null;
  }

  // Tells the server what the page received, so it can be followed outside the page.
  function report(type, detail) {
    fetch("/api/event", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({type: type, detail: detail}),
    }).catch(function () {});
  }

  function logLine(type, detail) {
    byId("log").textContent += JSON.stringify({type: type, detail: detail}) + "\n";
  }

  function requestDialog(kind) {
    const handler = bridge();
    const result = byId("result-" + kind);
    if (!handler) {
      result.textContent = "桌面程序不可用";
      report("dialog-request", {kind: kind, posted: false});
      return;
    }
    result.textContent = "等待选择…";
    result.className = "";
    handler.postMessage({kind: kind});
    report("dialog-request", {kind: kind, posted: true});
  }

  function showAnswer(event) {
    const detail = event.detail || {};
    const kind = detail.kind;
    const path = typeof detail.path === "string" ? detail.path : null;
    logLine(event.type, {kind: kind, path: path});
    report(event.type, {kind: kind, path: path});
    if (KINDS.indexOf(kind) < 0) {
      return;
    }
    const result = byId("result-" + kind);
    result.textContent = path === null ? "未选择" : path;
    result.className = path === null ? "none" : "";
    if (kind === "directory" && path !== null) {
      loadFolder(path);
    }
  }

  function focusSearch(event) {
    const search = byId("search");
    search.focus();
    search.select();
    focusCount += 1;
    byId("focus-count").textContent = String(focusCount);
    logLine(event.type, {count: focusCount});
    report(event.type, {count: focusCount, focused: document.activeElement === search});
  }

  function formatSize(bytes) {
    if (bytes >= 1024 * 1024) {
      return (bytes / (1024 * 1024)).toFixed(1) + " MB";
    }
    if (bytes >= 1024) {
      return (bytes / 1024).toFixed(1) + " KB";
    }
    return bytes + " B";
  }

  function renderFiles() {
    const needle = byId("search").value.trim().toLowerCase();
    const list = byId("files");
    list.replaceChildren();
    let shown = 0;
    for (const file of files) {
      if (needle && file.name.toLowerCase().indexOf(needle) < 0) {
        continue;
      }
      const item = document.createElement("li");
      const size = document.createElement("span");
      size.className = "size";
      size.textContent = formatSize(file.size);
      item.append(file.name, " ", size);
      list.appendChild(item);
      shown += 1;
    }
    return shown;
  }

  function showListStatus(text) {
    byId("list-status").textContent = text;
  }

  function refreshList() {
    if (!folderShown) {
      return;
    }
    const shown = renderFiles();
    showListStatus(shown === files.length
      ? "共 " + files.length + " 个音效文件。"
      : "显示 " + shown + " / " + files.length + " 个音效文件。");
  }

  function loadFolder(path) {
    showListStatus("正在读取文件夹…");
    fetch("/api/list?dir=" + encodeURIComponent(path))
      .then(function (response) {
        return response.json();
      })
      .then(function (listing) {
        folderShown = !listing.error;
        if (listing.error) {
          files = [];
          renderFiles();
          showListStatus(listing.message || "无法读取该文件夹。");
          report("list", {dir: path, error: listing.error});
          return;
        }
        files = listing.files;
        refreshList();
        report("list", {dir: path, count: files.length, truncated: listing.truncated});
      })
      .catch(function () {
        folderShown = false;
        files = [];
        renderFiles();
        showListStatus("无法读取该文件夹。");
        report("list", {dir: path, error: "request_failed"});
      });
  }

  function start() {
    for (const kind of KINDS) {
      byId("btn-" + kind).addEventListener("click", function () {
        requestDialog(kind);
      });
    }
    byId("search").addEventListener("input", refreshList);
    window.addEventListener("tallowby-file-dialog", showAnswer);
    window.addEventListener("tallowby-focus-search", focusSearch);
    const connected = bridge() !== null;
    byId("bridge-status").textContent = connected ? "已连接桌面程序。" : "未连接桌面程序，文件对话框不可用。";
    report("page-load", {bridge: connected});
  }

  start();
})();
