// The page's side of the desktop bridge: file-dialog requests to the shell,
// their answers, the search shortcut, files and folders dropped onto the page,
// sounds dragged out of it, and the audio files of the chosen folder.
(function () {
  "use strict";

  const KINDS = ["directory", "audio_file", "catalog_file", "catalog_parent",
                 "catalog_activation", "catalog_save", "save_wav"];

  let files = [];
  let droppedFiles = [];
  let folderShown = false;
  let focusCount = 0;

  function byId(id) {
    return document.getElementById(id);
  }

  function messageHandler(name) {
    const webkit = window.webkit;
    const handlers = webkit && webkit.messageHandlers;
    return (handlers && handlers[name]) || null;
  }

  function bridge() {
    return messageHandler("tallowby");
  }

  // The shell's native drag of local files; a plain browser has none.
  function dragBridge() {
    return messageHandler("tallowby-drag");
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
    showChoice(kind, path);
  }

  // What a choice of the dialog of this kind does: shown next to its button, and a
  // folder chosen for "directory" is listed. A dropped folder comes here too.
  function showChoice(kind, path) {
    const result = byId("result-" + kind);
    result.replaceChildren();
    if (path === null) {
      result.textContent = "未选择";
    } else {
      const shown = document.createElement("bdi");  // isolated, as a row's name
      shown.textContent = path;
      result.append(shown);
    }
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

  // One row of a sound list; a file with a path can be dragged out of the page.
  function fileRow(file) {
    const item = document.createElement("li");
    const size = document.createElement("span");
    size.className = "size";
    size.textContent = formatSize(file.size);
    // A name is isolated from its neighbours: its bidirectional controls (U+202E and the like)
    // cannot reverse the size beside it or the rows around it.
    const name = document.createElement("bdi");
    name.textContent = file.name;
    item.append(name, " ", size);
    if (typeof file.path === "string") {
      item.draggable = true;
      item.title = file.path;
      item.dataset.path = file.path;
      item.addEventListener("dragstart", function (event) {
        startDrag(event, item, file.path);
      });
    }
    return item;
  }

  // Shows the files matching the search in the list; returns how many.
  function renderList(listId, entries) {
    const needle = byId("search").value.trim().toLowerCase();
    const list = byId(listId);
    list.replaceChildren();
    let shown = 0;
    for (const file of entries) {
      if (needle && file.name.toLowerCase().indexOf(needle) < 0) {
        continue;
      }
      list.appendChild(fileRow(file));
      shown += 1;
    }
    return shown;
  }

  function renderFiles() {
    return renderList("files", files);
  }

  function fileUri(path) {
    return "file://" + path.split("/").map(encodeURIComponent).join("/");
  }

  // A row dragged out: inside the shell, the HTML drag gives way to the desktop's drag of
  // the file itself; in a plain browser the path goes as text and as a file link.
  function startDrag(event, item, path) {
    const native = dragBridge();
    const paths = [path];
    clearDragging();
    if (native) {
      event.preventDefault();
      item.classList.add("dragging");
      native.postMessage({paths: paths});
    } else if (event.dataTransfer) {
      event.dataTransfer.effectAllowed = "copy";
      event.dataTransfer.setData("text/uri-list", fileUri(path));
      event.dataTransfer.setData("text/plain", path);
    }
    logLine("drag-request", {paths: paths, posted: Boolean(native)});
    report("drag-request", {paths: paths, posted: Boolean(native)});
  }

  function textPaths(value) {
    return Array.isArray(value) ? value.filter(function (path) {
      return typeof path === "string";
    }) : [];
  }

  function clearDragging() {
    for (const item of document.querySelectorAll("li.dragging")) {
      item.classList.remove("dragging");
    }
  }

  function endDrag(event) {
    const detail = event.detail || {};
    const answer = {paths: textPaths(detail.paths), dropped: detail.dropped === true};
    clearDragging();
    logLine(event.type, answer);
    report(event.type, answer);
  }

  function showListStatus(text) {
    byId("list-status").textContent = text;
  }

  function countText(shown, total) {
    return shown === total
      ? "共 " + total + " 个音效文件。"
      : "显示 " + shown + " / " + total + " 个音效文件。";
  }

  function refreshDropped() {
    if (droppedFiles.length === 0) {
      return;
    }
    byId("dropped-count").textContent = countText(renderList("dropped", droppedFiles), droppedFiles.length);
  }

  function refreshList() {
    refreshDropped();
    if (!folderShown) {
      return;
    }
    showListStatus(countText(renderFiles(), files.length));
  }

  function showDropStatus(text) {
    byId("drop-status").textContent = text;
  }

  // Files and folders dropped from the desktop: the first folder is listed as if chosen
  // with "选择本机音效文件夹", the sound files are shown in their own list.
  function receiveDrop(event) {
    const detail = event.detail || {};
    const paths = textPaths(detail.paths);
    const drop = {paths: paths, x: detail.x, y: detail.y};
    logLine(event.type, drop);
    report(event.type, drop);
    if (paths.length === 0) {
      return;
    }
    showDropStatus("正在读取拖入的项目…");
    fetch("/api/paths", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({paths: paths}),
    })
      .then(function (response) {
        return response.json();
      })
      .then(function (sorted) {
        if (sorted.error) {
          showDropStatus(sorted.error === "too_many_paths" || sorted.error === "too_large"
            ? "拖入的项目太多。" : "无法读取拖入的项目。");
          report("drop", {error: sorted.error});
          return;
        }
        showDrop(sorted);
      })
      .catch(function () {
        showDropStatus("无法读取拖入的项目。");
        report("drop", {error: "request_failed"});
      });
  }

  function showDrop(sorted) {
    const folder = sorted.folders.length > 0 ? sorted.folders[0] : null;
    if (folder !== null) {
      showChoice("directory", folder);
    }
    if (sorted.files.length > 0) {
      droppedFiles = sorted.files;
      refreshDropped();
    }
    const parts = [];
    if (folder !== null) {
      parts.push("已列出拖入的文件夹。");
    }
    if (sorted.files.length > 0) {
      parts.push("拖入了 " + sorted.files.length + " 个音效文件。");
    }
    const ignored = sorted.left_out.length + Math.max(sorted.folders.length - 1, 0);
    if (ignored > 0) {
      parts.push(ignored + " 个项目未使用（只列出第一个文件夹，只显示音效文件）。");
    }
    showDropStatus(parts.length > 0 ? parts.join("") : "拖入的项目中没有音效文件或文件夹。");
    report("drop", {folder: folder, files: sorted.files.map(function (file) {
      return file.path;
    }), left_out: sorted.left_out, other_folders: sorted.folders.slice(1)});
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
    window.addEventListener("tallowby-drop", receiveDrop);
    window.addEventListener("tallowby-drag-end", endDrag);
    // A request the shell did not take (the button already released, say) is never
    // answered: the row is not left marked.
    window.addEventListener("mouseup", clearDragging);
    const connected = bridge() !== null;
    const dragging = dragBridge() !== null;
    byId("bridge-status").textContent = connected ? "已连接桌面程序。" : "未连接桌面程序，文件对话框不可用。";
    showDropStatus(dragging
      ? "可以把音效文件或文件夹从桌面拖到这里，也可以把列表中的音效拖到其他程序。"
      : "未连接桌面程序，无法从桌面拖入文件。");
    report("page-load", {bridge: connected});
  }

  start();
})();
