/* Writes goods.db, the Paradox fixture of the reader tests, with pxlib
 * (Debian's pxlib-dev): alpha, number and short fields, texts in cp1251
 * (code page 1251 in the header),
 * and two fields whose names coincide once made valid ("A-B", "A_B").
 *   cc make_paradox.c -o /tmp/make_paradox $(pkg-config --cflags --libs pxlib) && /tmp/make_paradox
 */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void)
{
    PX_boot();
    pxdoc_t* doc = PX_new();
    pxfield_t fields[5] = {
        {"NAME", pxfAlpha, 30, 0}, {"PRICE", pxfNumber, 8, 0}, {"QNT", pxfShort, 2, 0},
        {"A-B", pxfAlpha, 5, 0},   {"A_B", pxfAlpha, 5, 0},
    };
    pxfield_t* f = malloc(sizeof fields);
    memcpy(f, fields, sizeof fields);
    for (int i = 0; i < 5; ++i) f[i].px_fname = strdup(fields[i].px_fname);
    remove("goods.db");
    if (PX_create_file(doc, f, 5, "goods.db", pxfFileTypNonIndexDB) < 0) return 1;
    PX_set_parameter(doc, "codepage", "1251");
    /* cp1251 bytes as they are: "Аспирин", "Бинт стерильный", "Йод" */
    const char* names[3] = {"\xC0\xF1\xEF\xE8\xF0\xE8\xED",
                            "\xC1\xE8\xED\xF2 \xF1\xF2\xE5\xF0\xE8\xEB\xFC\xED\xFB\xE9", "\xC9\xEE\xE4"};
    const double prices[3] = {12.5, 0.75, 1000.0};
    const short qnts[3] = {10, 3, 1};
    for (int r = 0; r < 3; ++r) {
        char* rec = calloc(1, PX_get_recordsize(doc));
        int off = 0;
        PX_put_data_alpha(doc, rec + off, 30, (char*)names[r]); off += 30;
        PX_put_data_double(doc, rec + off, 8, prices[r]); off += 8;
        PX_put_data_short(doc, rec + off, 2, qnts[r]); off += 2;
        PX_put_data_alpha(doc, rec + off, 5, "x"); off += 5;
        PX_put_data_alpha(doc, rec + off, 5, "y");
        PX_put_record(doc, rec);
        free(rec);
    }
    PX_close(doc);
    PX_delete(doc);
    return 0;
}
