#include "host/host.h"

#include <new>

namespace zelhost {

/// IZelCallback: header word 2 of every class instance.
class HostCallback final : public HostObject<IZelCallback> {
public:
    explicit HostCallback(Host& host) : HostObject(host.counts(), zel::kIidCallback), host_(host) {}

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
    ClassInstance(Host& host, const ClassForm& form)
        : callback_(host.callback()), allocator_(host.allocator()), host_(&host), form_(&form) {}

    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) override {
        if (!iid || !out) return kResultInvalidArgument;
        if (*iid == zel::kIidUnknown) {
            AddRef();
            *out = static_cast<IZelUnknown*>(this);
            return kResultOk;
        }
        return host_->module_.getInterface(this, &form_->classId, iid, out);
    }
    uint32_t ZEL_CALL AddRef() override { return static_cast<uint32_t>(++refs_); }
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
    intptr_t refs_ = 1;         // word 1
    IZelCallback* callback_;    // word 2
    IZelAllocator* allocator_;  // word 3
    Host* host_;                // word 4
    const ClassForm* form_;     // word 5
};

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
}

bool Host::loadModule(const std::string& path, std::string& error) {
    forms_.clear();
    return module_.load(path, error);
}

IZelCallback* Host::callback() const { return callback_.get(); }

ZelResult Host::canUnloadNow() const {
    if (!module_.loaded()) return kResultOk;
    return module_.canUnloadNow();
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

ZelResult Host::classInfo(std::vector<ZelListingRecord>& out) {
    out.clear();
    if (!module_.loaded()) return kResultNoSuchClass;
    ZelListingRecord* list = nullptr;
    if (ZelResult r = module_.getClassInfo(allocator_.get(), &list); r < 0) return r;
    for (const ZelListingRecord* p = list; !(zelIsNull(p->classId) && zelIsNull(p->iid)); ++p) out.push_back(*p);
    allocator_->Free(list);
    return kResultOk;
}

ZelResult Host::classForm(const ZelId& classId, ClassForm& out) {
    if (!module_.loaded()) return kResultNoSuchClass;
    out = ClassForm{classId, 0, nullptr, nullptr};
    return module_.getClassForm(&classId, &out.instanceSize, &out.createHook, &out.destroyHook);
}

const ClassForm* Host::formFor(const ZelId& classId) {
    for (const auto& f : forms_)
        if (f->classId == classId) return f.get();
    ClassForm form;
    if (classForm(classId, form) < 0) return nullptr;
    forms_.push_back(std::make_unique<ClassForm>(form));
    return forms_.back().get();
}

ZelResult Host::createInstance(const ZelId& classId, const ZelId& iid, void** out) {
    if (!out) return kResultInvalidArgument;
    *out = nullptr;
    if (createObserver_) createObserver_(classId, iid);
    for (const HostClass& c : hostClasses_)
        if (c.classId == classId) return c.factory(iid, out);

    const ClassForm* form = formFor(classId);
    if (!form) return kResultNoSuchClass;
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
    ZelResult r = instance->QueryInterface(&iid, out);
    instance->Release();  // the interface object holds its own references on the instance
    if (r < 0) *out = nullptr;
    return r;
}

ZelResult Host::buildRegistry() {
    std::vector<ZelListingRecord> listing;
    if (ZelResult r = classInfo(listing); r < 0) return r;
    ZelResult first = kResultOk;
    for (const ZelListingRecord& rec : listing) {
        if (rec.kind != kZelRecordInterface || rec.iid != zel::kIidRegister) continue;
        ZelRef<IZelRegister> reg;
        ZelResult r = create(rec.classId, zel::kIidRegister, reg);
        if (r >= 0) r = reg->Register(registry_.get(), registrationToken(*this));
        if (r < 0 && r != kResultNotImplemented && first >= 0) first = r;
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
