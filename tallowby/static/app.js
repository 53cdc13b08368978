// The page's side of the desktop bridge and the sound library it shows: file-dialog
// requests to the shell and their answers, the search shortcut, files and folders dropped
// onto the page or opened with the application, sounds dragged out of it, shown in the file
// manager, played, the chosen folder's list (kept by the server across runs), its export and
// a notification once a large folder has been read.
(function () {
  "use strict";

  const KINDS = ["directory", "audio_file", "catalog_file", "catalog_parent",
                 "catalog_activation", "catalog_save", "save_wav"];
  // A folder with at least this many sounds is told of by a notification once read.
  const LARGE_FOLDER = 500;
  const MAX_DROPPED = 5000;

  let files = [];
  let listing = null;       // the chosen folder's listing: {dir, total, truncated, complete, ...}
  let droppedFiles = [];
  let folderShown = false;
  let focusCount = 0;
  let selected = null;      // the selected row's file, in one of the two lists
  let playing = null;       // the file loaded in the player
  let rowCount = 0;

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

  // The shell's "show in the file manager"; a plain browser, or an older shell, has none.
  function revealBridge() {
    return messageHandler("tallowby-reveal");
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

  function postJson(url, body) {
    return fetch(url, {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify(body),
    }).then(function (response) {
      return response.json();
    });
  }

  // Text with a path or a name in it, isolated from its neighbours (bdi): bidirectional
  // controls in a name cannot reverse what is beside it.
  function setText(element, before, isolated, after) {
    element.replaceChildren();
    const shown = document.createElement("bdi");
    shown.textContent = isolated;
    element.append(before, shown, after || "");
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
    if (kind === "directory") {
      allowNotifications();
    }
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
    if (path === null) {
      keepChoice(kind);
      return;
    }
    showChoice(kind, path);
    if (kind === "directory") {
      chooseFolder(path, true);
    } else if (kind === "audio_file") {
      handOver([path], "dialog");
    }
  }

  // A cancelled dialog changes nothing: what was chosen before stays, with its list.
  function keepChoice(kind) {
    const result = byId("result-" + kind);
    if (result.dataset.chosen) {
      showChoice(kind, result.dataset.chosen);
      return;
    }
    result.textContent = "未选择";
    result.className = "none";
  }

  // Shows a choice next to the button of its kind.
  function showChoice(kind, path) {
    const result = byId("result-" + kind);
    const shown = document.createElement("bdi");  // isolated, as a row's name
    shown.textContent = path;
    result.replaceChildren(shown);
    result.className = "";
    result.dataset.chosen = path;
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

  function folderOf(path) {
    const cut = path.lastIndexOf("/");
    return cut > 0 ? path.slice(0, cut) : "";
  }

  // One row of a sound list: a click selects and plays it, a drag takes the file out of the
  // page, its button shows it in the file manager.
  function fileRow(file, where) {
    const item = document.createElement("li");
    rowCount += 1;
    item.id = "sound-" + rowCount;
    item.setAttribute("role", "option");
    item.fileEntry = file;
    item.setAttribute("aria-selected", file === selected ? "true" : "false");
    item.classList.toggle("playing", file === playing);
    const name = document.createElement("bdi");
    name.className = "name";
    name.textContent = file.name;
    const size = document.createElement("span");
    size.className = "size";
    size.textContent = formatSize(file.size);
    item.append(name, " ", size);
    const folder = where === "files" ? folderOf(file.relative || "") : (file.path ? folderOf(file.path) : "");
    if (folder) {
      const place = document.createElement("bdi");
      place.className = "folder";
      place.textContent = folder;
      item.append(" ", place);
    }
    // A row is read as its name, size and folder; the button in it is not part of its name.
    item.setAttribute("aria-label", [file.name, size.textContent, folder].filter(Boolean).join(" "));
    item.addEventListener("click", function () {
      select(file, item);
      // The list takes the keys from here on (a row that can be dragged does not pass the
      // focus on to its list by itself).
      item.parentElement.focus({preventScroll: true});
      allowNotifications();
      play(file);
    });
    if (typeof file.path === "string") {
      item.draggable = true;
      item.title = file.path;
      item.dataset.path = file.path;
      item.addEventListener("dragstart", function (event) {
        startDrag(event, item, file.path);
      });
      if (revealBridge()) {
        const reveal = document.createElement("button");
        reveal.type = "button";
        reveal.className = "reveal";
        reveal.tabIndex = -1;  // the list's keys move between rows; the rows' buttons are for the pointer
        reveal.textContent = "在文件管理器中显示";
        reveal.addEventListener("click", function (event) {
          event.stopPropagation();
          select(file, item);
          item.parentElement.focus({preventScroll: true});  // Space goes on playing, not showing again
          revealFile(file);
        });
        item.append(" ", reveal);
      }
    }
    return item;
  }

  // Shows the files matching the search in the list; returns how many.
  function renderList(listId, entries) {
    const needle = byId("search").value.trim().toLowerCase();
    const list = byId(listId);
    list.replaceChildren();
    list.removeAttribute("aria-activedescendant");
    let shown = 0;
    for (const file of entries) {
      if (needle && file.name.toLowerCase().indexOf(needle) < 0) {
        continue;
      }
      const row = fileRow(file, listId);
      list.appendChild(row);
      if (file === selected) {
        list.setAttribute("aria-activedescendant", row.id);
      }
      shown += 1;
    }
    return shown;
  }

  function renderFiles() {
    return renderList("files", files);
  }

  // Selection and playing

  function select(file, row) {
    selected = file;
    for (const other of document.querySelectorAll('.sounds li[aria-selected="true"]')) {
      other.setAttribute("aria-selected", "false");
    }
    for (const list of document.querySelectorAll(".sounds")) {
      list.removeAttribute("aria-activedescendant");
    }
    if (row) {
      row.setAttribute("aria-selected", "true");
      row.parentElement.setAttribute("aria-activedescendant", row.id);
      row.scrollIntoView({block: "nearest"});
    }
  }

  function audioUrl(path) {
    return "/api/audio?path=" + encodeURIComponent(path);
  }

  function showPlayer(before, file) {
    setText(byId("player-status"), before, file.name);
  }

  function markPlaying() {
    for (const row of document.querySelectorAll(".sounds li")) {
      row.classList.toggle("playing", row.fileEntry === playing);
    }
  }

  function play(file) {
    const player = byId("player");
    if (typeof file.path !== "string") {
      showPlayer("无法播放（文件名无法识别）：", file);
      return;
    }
    if (playing === file && !player.paused) {
      player.currentTime = 0;  // played again from its start
      return;
    }
    if (playing !== file) {
      playing = file;
      player.src = audioUrl(file.path);
      markPlaying();
    }
    showPlayer("正在载入：", file);
    const started = player.play();
    if (started && started.catch) {
      started.catch(function () {});  // told by the element's own error event
    }
  }

  // Space: the selected row plays, or pauses when it is playing.
  function togglePlaying() {
    if (selected === null) {
      return false;
    }
    const player = byId("player");
    if (playing === selected && !player.paused) {
      player.pause();
    } else {
      play(selected);
    }
    return true;
  }

  function listenToPlayer() {
    const player = byId("player");
    const states = {
      playing: "正在播放：",
      pause: "已暂停：",
      ended: "播放完毕：",
      error: "无法播放：",
    };
    for (const type of Object.keys(states)) {
      player.addEventListener(type, function () {
        if (playing === null || (type === "pause" && player.ended)) {
          return;
        }
        showPlayer(states[type], playing);
        report("player", {state: type, path: playing.path});
      });
    }
  }

  function isTyping(target) {
    return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement
      || target instanceof HTMLSelectElement || target instanceof HTMLButtonElement
      || target instanceof HTMLMediaElement || (target instanceof HTMLElement
        && (target.isContentEditable || target.tagName === "SUMMARY"));
  }

  // Up and down move the selection in the list that has the focus; space plays and pauses
  // the selected row from anywhere but a field or a button.
  function onKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey || isTyping(event.target)) {
      return;
    }
    if (event.key === " ") {
      if (togglePlaying()) {
        event.preventDefault();  // not a scroll of the page
      }
      return;
    }
    if (event.key === "Enter" && selected !== null) {
      event.preventDefault();
      play(selected);
      return;
    }
    const selectedRow = document.querySelector('.sounds li[aria-selected="true"]');
    const list = (event.target.closest && event.target.closest(".sounds"))
      || (event.target === document.body && selectedRow ? selectedRow.parentElement : null);
    const moves = {ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity};
    if (!list || !(event.key in moves)) {
      return;
    }
    const rows = Array.from(list.children);
    if (rows.length === 0) {
      return;
    }
    event.preventDefault();
    const current = rows.findIndex(function (row) {
      return row.getAttribute("aria-selected") === "true";
    });
    const step = moves[event.key];
    let next = current < 0 ? (step > 0 ? 0 : rows.length - 1) : current + step;
    next = Math.max(0, Math.min(rows.length - 1, next));
    select(rows[next].fileEntry, rows[next]);
  }

  // Dragging out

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

  // Showing in the file manager

  function revealFile(file) {
    const handler = revealBridge();
    if (!handler) {
      return;
    }
    handler.postMessage({paths: [file.path]});
    report("reveal-request", {paths: [file.path]});
  }

  function revealed(event) {
    const detail = event.detail || {};
    const answer = {paths: textPaths(detail.paths), shown: detail.shown === true};
    logLine(event.type, answer);
    report(event.type, answer);
    // The file manager's window is the answer; only a failure is told here.
    byId("action-status").textContent = answer.shown ? "" : "无法在文件管理器中显示该文件。";
  }

  // Lists

  function showListStatus(text) {
    byId("list-status").textContent = text;
  }

  function countText(shown, total) {
    return shown === total
      ? "共 " + total + " 个音效文件。"
      : "显示 " + shown + " / " + total + " 个音效文件。";
  }

  // How much of the folder the list shows: all of it, its first sounds of many, and what
  // could not be read.
  function folderCountText(shown) {
    const found = (listing.complete ? "" : "至少 ") + listing.total;
    let text;
    if (!listing.truncated && listing.complete) {
      text = countText(shown, files.length);
    } else if (shown === files.length) {
      text = "显示前 " + files.length + " 个，共 " + found + " 个音效文件。";
    } else {
      text = "显示 " + shown + " / " + files.length + " 个音效文件（只读入前 " + files.length
        + " 个，共 " + found + " 个）。";
    }
    if (!listing.complete) {
      text += "文件夹太大，未读完。";
    }
    if (listing.skipped_folders > 0) {
      text += listing.skipped_folders + " 个子文件夹无法读取，已跳过。";
    }
    return text;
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
    showListStatus(folderCountText(renderFiles()));
  }

  function showDropStatus(text) {
    byId("drop-status").textContent = text;
  }

  const ARRIVALS = {
    drop: {reading: "正在读取拖入的项目…", tooMany: "拖入的项目太多。", failed: "无法读取拖入的项目。",
           folder: "已列出拖入的文件夹。", files: function (count) {
             return "拖入了 " + count + " 个音效文件。";
           }, nothing: "拖入的项目中没有音效文件或文件夹。"},
    open: {reading: "正在读取打开的项目…", tooMany: "打开的项目太多。", failed: "无法读取打开的项目。",
           folder: "已列出打开的文件夹。", files: function (count) {
             return "打开了 " + count + " 个音效文件。";
           }, nothing: "打开的项目中没有音效文件或文件夹。"},
    dialog: {reading: "正在读取选择的文件…", tooMany: "无法读取选择的文件。", failed: "无法读取选择的文件。",
             folder: "", files: function () {
               return "已加入选择的音效文件。";
             }, nothing: "选择的文件不是音效文件。"},
  };

  // Files and folders dropped from the desktop: the first folder is listed as if chosen
  // with "选择本机音效文件夹", the sound files are shown in their own list.
  function receiveDrop(event) {
    const detail = event.detail || {};
    const paths = textPaths(detail.paths);
    const drop = {paths: paths, x: detail.x, y: detail.y};
    logLine(event.type, drop);
    report(event.type, drop);
    handOver(paths, "drop");
  }

  // Files and folders the application was asked to open: taken as a drop is.
  function receiveOpen(event) {
    const detail = event.detail || {};
    const paths = textPaths(detail.paths);
    logLine(event.type, {paths: paths});
    report(event.type, {paths: paths});
    handOver(paths, "open");
  }

  function handOver(paths, how) {
    if (paths.length === 0) {
      return;
    }
    const texts = ARRIVALS[how];
    showDropStatus(texts.reading);
    postJson("/api/paths", {paths: paths})
      .then(function (sorted) {
        if (sorted.error) {
          showDropStatus(sorted.error === "too_many_paths" || sorted.error === "too_large"
            ? texts.tooMany : texts.failed);
          report(how, {error: sorted.error});
          return;
        }
        showArrival(sorted, how);
      })
      .catch(function () {
        showDropStatus(texts.failed);
        report(how, {error: "request_failed"});
      });
  }

  function addDropped(sounds) {
    const known = new Set(droppedFiles.map(function (file) {
      return file.path;
    }));
    for (const file of sounds) {
      if (!known.has(file.path)) {
        droppedFiles.push(file);
        known.add(file.path);
      }
    }
    droppedFiles = droppedFiles.slice(-MAX_DROPPED);
    refreshDropped();
  }

  function showArrival(sorted, how) {
    const texts = ARRIVALS[how];
    const folder = sorted.folders.length > 0 ? sorted.folders[0] : null;
    if (folder !== null) {
      showChoice("directory", folder);
      chooseFolder(folder, true);
    }
    if (sorted.files.length > 0) {
      addDropped(sorted.files);
    }
    const parts = [];
    if (folder !== null) {
      parts.push(texts.folder);
    }
    if (sorted.files.length > 0) {
      parts.push(texts.files(sorted.files.length));
    }
    const ignored = sorted.left_out.length + Math.max(sorted.folders.length - 1, 0);
    if (ignored > 0) {
      parts.push(ignored + " 个项目未使用（只列出第一个文件夹，只显示音效文件）。");
    }
    showDropStatus(parts.length > 0 ? parts.join("") : texts.nothing);
    report(how, {folder: folder, files: sorted.files.map(function (file) {
      return file.path;
    }), left_out: sorted.left_out, other_folders: sorted.folders.slice(1)});
  }

  // The library folder: chosen, dropped or opened, kept by the server for the next start.
  function chooseFolder(path, chosenNow) {
    showListStatus("正在读取文件夹…");
    postJson("/api/library", {dir: path})
      .then(function (answer) {
        if (answer.error) {
          const messages = {not_found: "找不到该文件夹。", not_a_directory: "该路径不是文件夹。"};
          showFolderError(path, answer.error, messages[answer.error] || "无法读取该文件夹。");
          return;
        }
        loadFolder(path, chosenNow);
      })
      .catch(function () {
        showFolderError(path, "request_failed", "无法读取该文件夹。");
      });
  }

  function showFolderError(path, code, message) {
    folderShown = false;
    files = [];
    listing = null;
    renderFiles();
    byId("btn-export").disabled = true;
    showListStatus(message);
    report("list", {dir: path, error: code});
  }

  function loadFolder(path, chosenNow) {
    showListStatus("正在读取文件夹…");
    fetch("/api/list?dir=" + encodeURIComponent(path))
      .then(function (response) {
        return response.json();
      })
      .then(function (answer) {
        if (answer.error) {
          showFolderError(path, answer.error, answer.message || "无法读取该文件夹。");
          return;
        }
        folderShown = true;
        listing = answer;
        files = answer.files;
        if (selected !== null && droppedFiles.indexOf(selected) < 0) {
          selected = null;  // a row of the folder listed before
        }
        byId("btn-export").disabled = false;
        refreshList();
        report("list", {dir: path, count: files.length, total: answer.total,
                        truncated: answer.truncated, remembered: !chosenNow});
        if (chosenNow && answer.total >= LARGE_FOLDER) {
          notifyRead(path, answer.total, answer.complete);
        }
      })
      .catch(function () {
        showFolderError(path, "request_failed", "无法读取该文件夹。");
      });
  }

  // The folder chosen in an earlier run, listed again.
  function restoreFolder() {
    fetch("/api/library")
      .then(function (response) {
        return response.json();
      })
      .then(function (answer) {
        // Unless a folder was chosen, dropped or opened meanwhile.
        if (typeof answer.dir === "string" && !byId("result-directory").dataset.chosen) {
          showChoice("directory", answer.dir);
          loadFolder(answer.dir, false);
        }
      })
      .catch(function () {});
  }

  // The web engine asks for the permission to notify only from what the user does: asked as
  // the user chooses a folder or plays a sound, for when a folder has been read. Only in the
  // desktop program, which answers it itself; a browser would ask its user out of the blue.
  function allowNotifications() {
    if (bridge() && "Notification" in window && Notification.permission === "default") {
      Promise.resolve(Notification.requestPermission()).catch(function () {});
    }
  }

  // A notification once a large folder has been read; where notifications are not allowed,
  // the list's own count says it.
  function notifyRead(path, total, complete) {
    if (!("Notification" in window)) {
      return;
    }
    const name = path.slice(path.lastIndexOf("/") + 1) || path;
    function show() {
      try {
        const note = new Notification("音效文件夹已读取", {
          body: "“" + name + "”中" + (complete ? "" : "至少") + "有 " + total + " 个音效文件。",
          tag: "tallowby-folder-read",
        });
        note.addEventListener("click", function () {
          window.focus();
        });
        report("notification", {dir: path, total: total});
      } catch (error) {
        // Not allowed here after all.
      }
    }
    if (Notification.permission === "granted") {
      show();
    } else if (Notification.permission !== "denied") {
      Promise.resolve(Notification.requestPermission())
        .then(function (permission) {
          if (permission === "granted") {
            show();
          }
        })
        .catch(function () {});
    }
  }

  // Export

  function exportList() {
    if (!listing) {
      return;
    }
    const needle = byId("search").value.trim();
    const link = document.createElement("a");
    link.href = "/api/export?dir=" + encodeURIComponent(listing.dir)
      + (needle ? "&q=" + encodeURIComponent(needle) : "");
    link.download = "";
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    // The shell says where the list went; a browser shows it in its own downloads.
    byId("action-status").textContent = bridge() ? "正在导出列表…" : "已开始下载列表。";
    report("export", {dir: listing.dir, search: needle});
  }

  function downloaded(event) {
    const detail = event.detail || {};
    const answer = {name: detail.name, path: typeof detail.path === "string" ? detail.path : null,
                    state: detail.state, error: detail.error};
    logLine(event.type, answer);
    report(event.type, answer);
    const status = byId("action-status");
    if (answer.state === "finished" && answer.path) {
      setText(status, "已导出列表：", answer.path);
    } else if (answer.state === "cancelled") {
      status.textContent = "已取消导出。";
    } else {
      status.textContent = "导出失败" + (typeof answer.error === "string" && answer.error
        ? "：" + answer.error : "。");
    }
  }

  function start() {
    for (const kind of KINDS) {
      byId("btn-" + kind).addEventListener("click", function () {
        requestDialog(kind);
      });
    }
    byId("search").addEventListener("input", refreshList);
    byId("btn-export").addEventListener("click", exportList);
    window.addEventListener("tallowby-file-dialog", showAnswer);
    window.addEventListener("tallowby-focus-search", focusSearch);
    window.addEventListener("tallowby-drop", receiveDrop);
    window.addEventListener("tallowby-open", receiveOpen);
    window.addEventListener("tallowby-drag-end", endDrag);
    window.addEventListener("tallowby-reveal", revealed);
    window.addEventListener("tallowby-download", downloaded);
    document.addEventListener("keydown", onKey);
    listenToPlayer();
    // A request the shell did not take (the button already released, say) is never
    // answered: the row is not left marked.
    window.addEventListener("mouseup", clearDragging);
    const connected = bridge() !== null;
    const dragging = dragBridge() !== null;
    byId("bridge-status").textContent = connected ? "已连接桌面程序。" : "未连接桌面程序，文件对话框不可用。";
    showDropStatus(dragging
      ? "可以把音效文件或文件夹从桌面拖到这里，也可以把列表中的音效拖到其他程序。"
      : "未连接桌面程序，无法从桌面拖入文件。");
    restoreFolder();
    report("page-load", {bridge: connected});
  }

  start();
})();
