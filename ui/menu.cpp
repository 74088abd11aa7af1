/*
 * Builds the menu bar as a tree of MenuItem values in e.menu.bar and finds entries by a recursive,
 * depth-first search on their id. Check marks are read and written through that search.
 * BuildDefaultMenu has to run before InsertFontList, which locates the font submenu by looking for
 * kCmdDefaultFont.
 */
#include "ui/menu.h"

#include <functional>

#include "core/engine_state.h"
#include "platform/fonts/face_list.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {

MenuItem Item(const char* text, int id, bool checked = false) {
  MenuItem m;
  m.text = text;
  m.id = id;
  m.checked = checked;
  return m;
}

MenuItem Separator() {
  MenuItem m;
  m.separator = true;
  return m;
}

MenuItem Submenu(const char* text, std::vector<MenuItem> children) {
  MenuItem m;
  m.text = text;
  m.submenu = true;
  m.children = std::move(children);
  return m;
}

MenuItem* Find(std::vector<MenuItem>& items, int id) {
  for (MenuItem& m : items) {
    // Submenu() and Separator() assign no id, so both kinds are ruled out before ids are compared;
    // font ids start at 0.
    if (!m.submenu && !m.separator && m.id == id) return &m;
    if (m.submenu)
      if (MenuItem* found = Find(m.children, id)) return found;
  }
  return nullptr;
}

// The submenu that holds item `id`, or null.
std::vector<MenuItem>* ParentOf(std::vector<MenuItem>& items, int id) {
  for (MenuItem& m : items) {
    if (!m.submenu) continue;
    for (MenuItem& c : m.children)
      if (!c.submenu && !c.separator && c.id == id) return &m.children;
    if (auto* p = ParentOf(m.children, id)) return p;
  }
  return nullptr;
}

const std::vector<FaceInfo>& Faces() {
  // The faces are enumerated once per process, so the order, and with it each font id, stays the
  // same when the list is rebuilt.
  static const std::vector<FaceInfo> faces = InstalledJapaneseFaces();
  return faces;
}

}  // namespace

void BuildDefaultMenu(EngineState& e) {
  MenuBar& bar = e.menu.bar;
  bar.items.clear();
  bar.items.push_back(Submenu("ファイル", {Item("バージョン情報", kCmdVersion), Separator(), Item("終了", kCmdEnd)}));
  bar.items.push_back(Submenu("画面", {Item("フルスクリーン", kCmdFullScreen), Item("ウィンドウ", kCmdWindow, true)}));
  bar.items.push_back(Submenu("フォント", {Item("デフォルト", kCmdDefaultFont, true)}));
  bar.items.push_back(Submenu("表示", {Item("一ページごと", kCmdPageMode), Item("デフォルト", kCmdDefaultMode, true)}));
  bar.items.push_back(Submenu("文字速度", {Item("低速", kCmdSpeedSlow), Item("普通", kCmdSpeedNormal, true),
                                       Item("高速", kCmdSpeedFast)}));
  bar.items.push_back(Submenu("音量", {Item("オン", kCmdSoundOn, true), Item("オフ", kCmdSoundOff), Separator(),
                                     Item("ボリューム", kCmdVolume)}));
  bar.items.push_back(Submenu("CD-DA", {Item("演奏ドライブ選択", kCmdCdDrive), Item("オン", kCmdCdOn, true),
                                        Item("オフ", kCmdCdOff)}));
  bar.items.push_back(Item("選択肢まで進む", kCmdSkip));
  bar.items.push_back(Item("オートモード", kCmdAutoMode));
}

// The pointer refers into the item vectors; rebuilding the bar or inserting fonts can invalidate
// it.
MenuItem* FindMenuItem(MenuBar& bar, int id) { return Find(bar.items, id); }

void CheckMenuItem(EngineState& e, int id, bool checked) {
  // An unknown id is ignored. Siblings keep their marks, so switching from kCmdWindow to
  // kCmdFullScreen takes two calls.
  if (MenuItem* m = FindMenuItem(e.menu.bar, id)) m->checked = checked;
}

bool MenuItemChecked(EngineState& e, int id) {
  MenuItem* m = FindMenuItem(e.menu.bar, id);
  return m && m->checked;
}

void InsertFontList(EngineState& e) {
  std::vector<MenuItem>* menu = ParentOf(e.menu.bar.items, kCmdDefaultFont);
  e.menu.fontFaces.assign(kMaxFontFaces, std::string());
  // A definereset lists the faces again: drop the earlier list first.
  if (menu)
    std::erase_if(*menu, [](const MenuItem& m) { return !m.submenu && !m.separator && m.id < kMaxFontFaces; });
  int count = 0;
  for (const FaceInfo& f : Faces()) {
    if (count >= kMaxFontFaces) break;
    // The id is taken before the filter and equals the face's index: if face 0 is skipped and face
    // 1 kept, the latter gets id 1 and fontFaces[0] stays empty. Skipped faces also count towards
    // the limit of 180.
    int id = count++;
    if (!f.fixedPitch || !f.outline || f.name.empty() || f.name[0] == '@') continue;
    e.menu.fontFaces[id] = Utf8ToSjis(f.name);
    // Without a font submenu the names are still recorded in fontFaces.
    if (!menu) continue;
    // Each face goes right before "デフォルト".
    auto at = menu->begin();
    while (at != menu->end() && !(at->id == kCmdDefaultFont && !at->submenu)) ++at;
    // Inserting invalidates iterators, hence the new search for each face.
    menu->insert(at, Item(f.name.c_str(), id));
  }
}

void AttachMenuBar(EngineState& e, bool attach) {
  e.menu.attached = attach;
  // Detaching leaves the bar's items and check marks intact.
  e.host->SetMenuBar(attach ? &e.menu.bar : nullptr);
}

}  // namespace zumret
