/* An archive plug-in (arc "data.txa|textarc.dll") for a text archive: one
 * entry a line, "name<TAB>content" or "name<TAB>content<TAB>size" where size
 * overrides the size the plug-in announces. Names compare without case. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "zumret/plugin.h"

/* Finds entry `name` or, with name null, the entry on line `position`. */
static int find(const char* archive, const char* name, long position, long* line, char* entry, size_t n,
                char* content, size_t m, long* announced) {
  FILE* f = fopen(archive, "rb");
  if (!f) return 0;
  char buffer[1024];
  long at = 0;
  while (fgets(buffer, sizeof buffer, f)) {
    ++at;
    buffer[strcspn(buffer, "\r\n")] = 0;
    char* tab = strchr(buffer, '\t');
    if (!tab) continue;
    *tab = 0;
    char* size = strchr(tab + 1, '\t');
    if (size) *size++ = 0;
    if (name ? strcasecmp(buffer, name) == 0 : at == position) {
      snprintf(entry, n, "%.255s", buffer);
      snprintf(content, m, "%s", tab + 1);
      *announced = size ? atol(size) : (long)strlen(tab + 1);
      *line = at;
      fclose(f);
      return 1;
    }
  }
  fclose(f);
  return 0;
}

int32_t GetFileInfo(const char* archive, long offset, const char* name, unsigned flag, ZumrFileInfo* info) {
  char entry[256], content[1024];
  long line = 0, size = 0;
  if (!find(archive, name, 0, &line, entry, sizeof entry, content, sizeof content, &size)) return 1;
  memset(info, 0, sizeof *info);
  info->position = (uint32_t)line;
  info->fileSize = (uint32_t)size;
  snprintf(info->name, sizeof info->name, "%.199s", entry);
  (void)offset;
  (void)flag;
  return 0;
}

int32_t GetFile(const char* archive, long position, const char* destDir, unsigned flag, void* progress,
                long userData) {
  char entry[256], content[1024], path[1400];
  long line = 0, size = 0;
  if (!find(archive, NULL, position, &line, entry, sizeof entry, content, sizeof content, &size)) return 1;
  const char* base = strrchr(entry, '\\');
  snprintf(path, sizeof path, "%s%s", destDir, base ? base + 1 : entry);
  FILE* out = fopen(path, "wb");
  if (!out) return 1;
  fputs(content, out);
  fclose(out);
  (void)flag;
  (void)progress;
  (void)userData;
  return 0;
}
