/*
 * Joins loaded modules to the services the host offers them. loadModule keeps each module's class
 * listing, and moduleFor searches these to choose who serves a class and interface. createInstance
 * tries the host's own classes first, then createIn, which builds a ClassInstance header at the
 * start of an allocated block, runs the module's create hook and asks the module for the
 * interface. After that the instance lives by its reference count, and queries on it come back
 * through queryInstance. Instances borrow the host, its callback and its allocator, so they must
 * be gone before the Host is.
 */
#include "host/host.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "host/names.h"
#if defined(_WIN32)
#include "host/utf8.h"
#endif

namespace zelhost {

/// IZelCallback: header word 2 of every class instance.
class HostCallback final : public HostObject<IZelCallback> {
public:
    explicit HostCallback(Host& host) : HostObject(host.counts(), zel::kIidCallback), host_(host) {}

    // For the handle memory and the clock the request passes to that object's own QueryInterface,
    // so what comes back is a different object from the callback.
    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) override {
        if (!iid || !out) return kResultInvalidArgument;
        if (*iid == zel::kIidHandleMemory) return host_.handleMemory()->QueryInterface(iid, out);
        if (*iid == zel::kIidClock) return host_.clock().QueryInterface(iid, out);
        return HostObject::QueryInterface(iid, out);
    }
    ZelResult ZEL_CALL CreateInstance(const ZelId* classId, const ZelId* iid, void** out) override {
        if (!classId || !iid || !out) return kResultInvalidArgument;
        return host_.createInstance(*classId, *iid, out);
    }
    IZelRegistryEnumerator* ZEL_CALL GetRegistryEnumerator() override {
        if (!host_.registryEnumeratorAvailable()) return nullptr;
        return new RegistryEnumerator(host_.counts(), &host_.registry());
    }

private:
    Host& host_;
};

/// The host's part of a class instance: the six header words at the start of the block
/// whose size the module gives; the module's instance variables follow.
class ClassInstance final : public IZelUnknown {
public:
    // Callback and allocator are kept as plain pointers with no reference added. The form must
    // stay at its address while the instance lives, which formFor ensures.
    ClassInstance(Host& host, const ClassForm& form)
        : callback_(host.callback()), allocator_(host.allocator()), host_(&host), form_(&form) {}

    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) override {
        if (!iid || !out) return kResultInvalidArgument;
        // Answered here without the module, so an instance has one IZelUnknown pointer however
        // often it is asked.
        if (*iid == zel::kIidUnknown) {
            AddRef();
            *out = static_cast<IZelUnknown*>(this);
            return kResultOk;
        }
        return host_->queryInstance(this, *form_, *iid, out);
    }
    uint32_t ZEL_CALL AddRef() override { return static_cast<uint32_t>(++refs_); }
    // The last release works in a fixed order: the destroy hook sees the header still whole, then
    // the header is destroyed, then the block is freed. Host and allocator are copied out first
    // because their fields vanish with the block.
    uint32_t ZEL_CALL Release() override {
        intptr_t n = --refs_;
        if (n == 0) {
            Host* host = host_;
            IZelAllocator* allocator = allocator_;
            if (form_->destroyHook) form_->destroyHook(this);
            this->~ClassInstance();
            allocator->Free(this);
            --host->counts().instances;
        }
        return static_cast<uint32_t>(n);
    }

private:
    // Word 0 is the vtable pointer. The count starts at 1 for the reference that createIn holds
    // and later drops.
    intptr_t refs_ = 1;         // word 1
    IZelCallback* callback_;    // word 2
    IZelAllocator* allocator_;  // word 3
    Host* host_;                // word 4
    const ClassForm* form_;     // word 5
};

// Only the size is checked; the order of the fields has to be kept in step with ZelClassHeader by
// hand.
static_assert(sizeof(ClassInstance) == sizeof(ZelClassHeader), "the header is six words");

Host::Host()
    : allocator_(makeHostObject<Allocator>(counts_, faults_)),
      handles_(makeHostObject<HandleMemory>(counts_, faults_)),
      clock_(makeHostObject<Clock>(counts_)),
      registry_(makeHostObject<Registry>(counts_, &faults_)) {
    callback_ = ZelRef<HostCallback>::adopt(new HostCallback(*this));
    registerClass(kClsStreamServices, [this](const ZelId& iid, void** out) -> ZelResult {
        if (iid == zel::kIidStreamMaker) {
            *out = static_cast<IZelStreamMaker*>(new StreamMaker(counts_, &faults_, codes_, &writeObserver_));
            return kResultOk;
        }
        if (iid == zel::kIidFormatCodes) {
            *out = static_cast<IZelFormatCodes*>(new FormatCodes(counts_, codes_));
            return kResultOk;
        }
        *out = nullptr;
        return kResultNoSuchInterface;
    });
}

Host::~Host() {
    if (registry_) registry_->clear();
    callback_.reset();
    registry_.reset();
    clock_.reset();
    handles_.reset();
    allocator_.reset();
    // Forms hold hook addresses and pointers to the libraries, so they go before the modules.
    // Popping from the back fixes the unload order, which a vector's own destruction does not
    // promise.
    forms_.clear();
    while (!modules_.empty()) modules_.pop_back();
}

namespace {

/// The allocator for the listing read at load time: plain memory, outside the counts and the
/// faults that tests set on the host's own allocator.
class ListingAllocator final : public IZelAllocator {
public:
    ZelResult ZEL_CALL QueryInterface(const ZelId*, void** out) override {
        if (out) *out = nullptr;
        return kResultNoSuchInterface;
    }
    // The object lives on loadModule's stack, so there is nothing for a count to delete.
    uint32_t ZEL_CALL AddRef() override { return 1; }
    uint32_t ZEL_CALL Release() override { return 1; }
    void* ZEL_CALL Allocate(uint32_t size) override { return std::malloc(size); }
    void ZEL_CALL Free(void* block) override { std::free(block); }
};

std::filesystem::path fsPath(const std::string& utf8) {
#if defined(_WIN32)
    return {widen(utf8)};
#else
    return {utf8};
#endif
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Equal text settles it without touching the disk. Otherwise the files behind the names are
    // compared, and an error such as a missing file gives false instead of an exception.
    return a == b || std::filesystem::equivalent(fsPath(a), fsPath(b), ec);
}

}  // namespace

bool Host::hasModule(const std::string& path) const {
    return std::any_of(modules_.begin(), modules_.end(),
                       [&path](const LoadedModule& m) { return sameFile(m.library->path(), path); });
}

bool Host::loadModule(const std::string& path, std::string& error) {
    if (hasModule(path)) return true;
    // The entry is added first and filled in place; each failure below pops it again, which also
    // destroys its library.
    modules_.emplace_back();
    LoadedModule& loaded = modules_.back();
    loaded.library = std::make_unique<ModuleLibrary>();
    ListingAllocator plain;
    ZelListingRecord* list = nullptr;
    ZelResult r = kResultOk;
    if (!loaded.library->load(path, error)) {
        modules_.pop_back();
        return false;
    }
    if (r = loaded.library->getClassInfo(&plain, &list); r < 0 || !list) {
        error = "the module gives no class listing (" + resultText(r) + ")";
        modules_.pop_back();
        return false;
    }
    // The list ends at the record whose two identifiers are both null; one null alone does not end
    // it. Three records and a terminator leave three in the listing.
    for (const ZelListingRecord* p = list; !(zelIsNull(p->classId) && zelIsNull(p->iid)); ++p)
        loaded.listing.push_back(*p);
    plain.Free(list);
    return true;
}

const ModuleLibrary& Host::module() const {
    // Lets the function return a reference when nothing is loaded. No load() has filled its entry
    // points, so check moduleCount() before calling through it.
    static const ModuleLibrary kNone;
    return modules_.empty() ? kNone : *modules_.front().library;
}

IZelCallback* Host::callback() const { return callback_.get(); }

// Any code other than kResultOk, negative or not, counts as a refusal, and the first one found is
// returned.
ZelResult Host::canUnloadNow() const {
    for (const LoadedModule& m : modules_)
        if (ZelResult r = m.library->canUnloadNow(); r != kResultOk) return r;
    return kResultOk;
}

void Host::registerClass(const ZelId& classId, ClassFactory factory) {
    for (HostClass& c : hostClasses_) {
        if (c.classId == classId) {
            c.factory = std::move(factory);
            return;
        }
    }
    hostClasses_.push_back(HostClass{classId, std::move(factory)});
}

ZelResult Host::classInfo(size_t moduleIndex, std::vector<ZelListingRecord>& out) {
    out.clear();
    if (moduleIndex >= modules_.size()) return kResultNoSuchClass;
    const ModuleLibrary& m = *modules_[moduleIndex].library;
    ZelListingRecord* list = nullptr;
    // Asks the module afresh with the host's counted allocator, so injected allocation faults can
    // reach this call, unlike the listing read at load time.
    if (ZelResult r = m.getClassInfo(allocator_.get(), &list); r < 0) return r;
    for (const ZelListingRecord* p = list; !(zelIsNull(p->classId) && zelIsNull(p->iid)); ++p) out.push_back(*p);
    allocator_->Free(list);
    return kResultOk;
}

ZelResult Host::classInfo(std::vector<ZelListingRecord>& out) {
    out.clear();
    if (modules_.empty()) return kResultNoSuchClass;
    std::vector<ZelListingRecord> one;
    for (size_t i = 0; i < modules_.size(); ++i) {
        // A failure part-way leaves the records of the earlier modules in `out`.
        if (ZelResult r = classInfo(i, one); r < 0) return r;
        out.insert(out.end(), one.begin(), one.end());
    }
    return kResultOk;
}

ZelResult Host::classForm(size_t moduleIndex, const ZelId& classId, ClassForm& out) {
    if (moduleIndex >= modules_.size()) return kResultNoSuchClass;
    const ModuleLibrary& m = *modules_[moduleIndex].library;
    out = ClassForm{classId, 0, nullptr, nullptr, &m};
    return m.getClassForm(&classId, &out.instanceSize, &out.createHook, &out.destroyHook);
}

ZelResult Host::classForm(const ZelId& classId, ClassForm& out) {
    const int m = moduleFor(classId, zel::kIidUnknown);
    if (m < 0) return kResultNoSuchClass;
    return classForm(size_t(m), classId, out);
}

// Searches from the last module to the first. Say module 0 offers (A, X) and module 2 offers (A,
// Y): a request for (A, X) notes 2 as having the class, then returns 0 for the exact pair, while
// (A, Z) matches no pair and returns 2.
int Host::moduleFor(const ZelId& classId, const ZelId& iid) const {
    int hasClass = -1;
    for (size_t i = modules_.size(); i-- > 0;) {
        for (const ZelListingRecord& rec : modules_[i].listing) {
            if (rec.classId != classId) continue;
            if (hasClass < 0) hasClass = int(i);
            if (rec.kind == kZelRecordInterface && rec.iid == iid) return int(i);
        }
    }
    return hasClass;
}

// A form is fetched once per class and module, then kept on the heap, because instances hold the
// pointer while the vector may move its elements. A failed fetch is not remembered. The index must
// be in range.
const ClassForm* Host::formFor(size_t moduleIndex, const ZelId& classId) {
    const ModuleLibrary* library = modules_[moduleIndex].library.get();
    for (const auto& f : forms_)
        if (f->classId == classId && f->module == library) return f.get();
    ClassForm form;
    if (classForm(moduleIndex, classId, form) < 0) return nullptr;
    forms_.push_back(std::make_unique<ClassForm>(form));
    return forms_.back().get();
}

ZelResult Host::queryInstance(void* instance, const ClassForm& form, const ZelId& iid, void** out) {
    // Take a 96-byte instance made by module 0 and a pair offered by module 1. If module 1 also
    // gives 96 for the class, it answers; if it gives 104, module 0 does.
    const int m = moduleFor(form.classId, iid);
    if (m >= 0 && modules_[size_t(m)].library.get() != form.module) {
        const ClassForm* other = formFor(size_t(m), form.classId);
        // Interface objects live on the instance's variables; another module's may only when
        // it lays out the same instance.
        if (other && other->instanceSize == form.instanceSize)
            return other->module->getInterface(instance, &form.classId, &iid, out);
    }
    return form.module->getInterface(instance, &form.classId, &iid, out);
}

ZelResult Host::createInstance(const ZelId& classId, const ZelId& iid, void** out) {
    if (!out) return kResultInvalidArgument;
    *out = nullptr;
    // The observer also hears of requests that go on to fail, but not of instances made by
    // buildRegistry, which calls createIn directly.
    if (createObserver_) createObserver_(classId, iid);
    // A host class hides a module class of the same identifier. A factory must not call
    // registerClass, which could move or replace the function while it runs.
    for (const HostClass& c : hostClasses_)
        if (c.classId == classId) return c.factory(iid, out);
    const int m = moduleFor(classId, iid);
    if (m < 0) return kResultNoSuchClass;
    return createIn(size_t(m), classId, iid, out);
}

ZelResult Host::createIn(size_t moduleIndex, const ZelId& classId, const ZelId& iid, void** out) {
    const ClassForm* form = formFor(moduleIndex, classId);
    if (!form) return kResultNoSuchClass;
    // The size covers the header too, so anything below six words (48 bytes with 64-bit pointers)
    // could not hold the object built next.
    if (form->instanceSize < sizeof(ClassInstance)) return kResultInvalidArgument;
    void* block = allocator_->Allocate(form->instanceSize);
    if (!block) return kResultOutOfMemory;
    auto* instance = new (block) ClassInstance(*this, *form);
    ++counts_.instances;
    if (form->createHook) {
        if (ZelResult r = form->createHook(instance); r < 0) {
            // Nothing was made that the destroy hook would have to undo.
            instance->~ClassInstance();
            allocator_->Free(block);
            --counts_.instances;
            return r;
        }
    }
    // The interface comes from this module, whichever module serves the pair for later queries.
    ZelResult r = form->module->getInterface(instance, &classId, &iid, out);
    // With one reference taken by the interface, the count goes from 2 to 1 and the instance lives
    // on. If the interface was refused it goes from 1 to 0, and Release runs the destroy hook and
    // frees the block, so `instance` must not be used after this.
    instance->Release();  // the interface object holds its own references on the instance
    if (r < 0) *out = nullptr;
    return r;
}

ZelResult Host::buildRegistry(size_t firstModule) {
    ZelResult first = kResultOk;
    // From the listing each module gave when it was loaded: asking it again costs a copy per
    // module at every start.
    for (size_t m = firstModule; m < modules_.size(); ++m) {
        for (const ZelListingRecord& rec : modules_[m].listing) {
            if (rec.kind != kZelRecordInterface || rec.iid != zel::kIidRegister) continue;
            ZelRef<IZelRegister> reg;
            // Naming the module directly, not through moduleFor, lets a class listed by two
            // modules register once from each.
            ZelResult r = createIn(m, rec.classId, zel::kIidRegister, reg.putVoid());
            if (r >= 0) r = reg->Register(registry_.get(), registrationToken(*this));
            // Once `first` is negative it stays: not implemented, then failure P, then failure Q
            // returns P.
            if (r < 0 && r != kResultNotImplemented && first >= 0) first = r;
        }
    }
    return first;
}

void* registrationToken(Host& host) { return &host; }

ZelRef<Dictionary> Host::newDictionary() { return makeHostObject<Dictionary>(counts_, &faults_); }

ZelRef<MemoryStream> Host::newMemoryStream(std::vector<uint8_t> bytes) {
    return makeHostObject<MemoryStream>(counts_, &faults_, std::move(bytes));
}

ZelRef<FileStream> Host::newFileStream(const std::string& path) {
    return makeHostObject<FileStream>(counts_, &faults_, path);
}

ZelRef<FileSource> Host::newFileSource(const std::string& path) { return makeHostObject<FileSource>(counts_, path); }

}  // namespace zelhost
