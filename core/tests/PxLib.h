#pragma once
// pxlib (Debian's Paradox library), loaded at run time so that no program
// links it: the tests check that another reader reads the tables we write.
#include <dlfcn.h>

struct PxVal {
    char isnull;
    int type;
    union {
        long lval;
        double dval;
        struct {
            char* val;
            int len;
        } str;
    } value;
};
struct PxFieldInfo {
    char* name;
    char type;
    int len;
    int dc;
};

struct TPxLib {
    void* lib = nullptr;
    void (*boot)() = nullptr;
    void* (*pnew)() = nullptr;
    int (*open)(void*, const char*) = nullptr;
    int (*nrec)(void*) = nullptr;
    int (*nfld)(void*) = nullptr;
    PxFieldInfo* (*fld)(void*, int) = nullptr;
    PxVal** (*rec)(void*, int) = nullptr;
    void (*close)(void*) = nullptr;
    void (*del)(void*) = nullptr;
    // False when the library is not installed or lacks a function.
    bool Load() {
        lib = dlopen("libpx.so.0", RTLD_NOW);
        if (!lib) return false;
        auto sym = [&](const char* n) { return dlsym(lib, n); };
        boot = reinterpret_cast<void (*)()>(sym("PX_boot"));
        pnew = reinterpret_cast<void* (*)()>(sym("PX_new"));
        open = reinterpret_cast<int (*)(void*, const char*)>(sym("PX_open_file"));
        nrec = reinterpret_cast<int (*)(void*)>(sym("PX_get_num_records"));
        nfld = reinterpret_cast<int (*)(void*)>(sym("PX_get_num_fields"));
        fld = reinterpret_cast<PxFieldInfo* (*)(void*, int)>(sym("PX_get_field"));
        rec = reinterpret_cast<PxVal** (*)(void*, int)>(sym("PX_retrieve_record"));
        close = reinterpret_cast<void (*)(void*)>(sym("PX_close"));
        del = reinterpret_cast<void (*)(void*)>(sym("PX_delete"));
        if (!(boot && pnew && open && nrec && nfld && fld && rec && close && del)) return false;
        boot();
        return true;
    }
    ~TPxLib() {
        if (lib) dlclose(lib);
    }
};
