// Reading one package entry into memory: minizip for plain members, our own ZipCrypto for protected ones.
#include "core/PackageFile.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/Package.h"
#include "core/PackageFactory.h"
#include "core/String.h"
#include "core/System.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // Debian's minizip can't decrypt, so the traditional PKWARE scheme is done here (APPNOTE 6.1).
        class ZipCrypto
        {
        public:
            explicit ZipCrypto(const std::string& password)
            {
                for (unsigned char c : password) Update(c);
            }

            ~ZipCrypto()
            {
                volatile uint32_t* wipe = keys;
                for (int i = 0; i < 3; ++i) wipe[i] = 0;
            }

            void Decrypt(unsigned char* bytes, size_t count)
            {
                for (size_t i = 0; i < count; ++i)
                {
                    uint32_t temp = (keys[2] | 2) & 0xffff;
                    unsigned char plain = bytes[i] ^ static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
                    Update(plain);
                    bytes[i] = plain;
                }
            }

        private:
            uint32_t keys[3] = {0x12345678, 0x23456789, 0x34567890};
            const z_crc_t* table = get_crc_table();

            uint32_t Crc(uint32_t crc, unsigned char c) { return table[(crc ^ c) & 0xff] ^ (crc >> 8); }

            void Update(unsigned char c)
            {
                keys[0] = Crc(keys[0], c);
                keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813 + 1;
                keys[2] = Crc(keys[2], static_cast<unsigned char>(keys[1] >> 24));
            }
        };

        const int EncryptionHeaderSize = 12;
        // The largest expansion deflate allows; a member claiming more is forged.
        const uint64_t MaxInflateRatio = 1032;

        // Decrypts and unpacks the raw member bytes into the bank; false when they do not hold it exactly.
        bool UnpackProtected(std::vector<unsigned char>& raw, const unz_file_info64& info, int method,
                             const std::string& password, Bank* bank)
        {
            if (password.empty() || raw.size() < size_t(EncryptionHeaderSize)) return false;
            ZipCrypto cipher(password);
            cipher.Decrypt(raw.data(), raw.size());
            // With a data descriptor (bit 3) the check byte is the high byte of the time, else of the CRC.
            unsigned char check = (info.flag & 8) ? static_cast<unsigned char>(info.dosDate >> 8)
                                                  : static_cast<unsigned char>(info.crc >> 24);
            if (raw[EncryptionHeaderSize - 1] != check) return false;
            unsigned char* data = raw.data() + EncryptionHeaderSize;
            size_t datasize = raw.size() - EncryptionHeaderSize;
            if (method == 0)
            {
                if (datasize != size_t(bank->size)) return false;
                if (datasize > 0) memcpy(bank->buf, data, datasize);
                return true;
            }
            z_stream stream = {};
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
            stream.next_in = data;
            stream.avail_in = uInt(datasize);
            stream.next_out = reinterpret_cast<Bytef*>(bank->buf);
            stream.avail_out = uInt(bank->size);
            int status = inflate(&stream, Z_FINISH);
            bool complete = status == Z_STREAM_END && stream.total_out == uLong(bank->size);
            inflateEnd(&stream);
            return complete;
        }
    }

    PackageFile::PackageFile(Package* owner, int kind, const std::string& name, int size)
        : owner(owner), size(size), kind(kind), name(name)
    {
    }

    PackageFile::~PackageFile()
    {
        // Unmounts this entry, unless a later mount took its path over.
        if (mountedkey.empty()) return;
        auto found = PackageFactory::files.find(mountedkey);
        if (found != PackageFactory::files.end() && found->second == this) PackageFactory::files.erase(found);
    }

    Stream* PackageFile::Read()
    {
        unzFile archive = static_cast<unzFile>(owner->archive);
        if (archive == nullptr || kind != 1) return nullptr;
        bool there = false;
        if (located)
        {
            unz64_file_pos position = {directoryoffset, membernumber};
            there = unzGoToFilePos64(archive, &position) == UNZ_OK;
        }
        if (!there && unzLocateFile(archive, name.c_str(), 1) != UNZ_OK) return nullptr;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return nullptr;
        // Sizes are checked before allocating: a bank holds at most 2 GiB, and a forged size can't claim more
        // than the packed bytes can expand to.
        if (info.uncompressed_size > uint64_t(INT32_MAX)) return nullptr;
        // Only stored and deflated members: minizip would hand out other methods' packed bytes raw.
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return nullptr;
        if (info.compression_method == 0 && info.uncompressed_size > info.compressed_size) return nullptr;
        if (info.uncompressed_size > 64 && (info.uncompressed_size - 64) / MaxInflateRatio > info.compressed_size) return nullptr;
        if (info.compressed_size > owner->filesize) return nullptr;
        bool protectedmember = (info.flag & 1) != 0;
        Bank* bank = Bank::TryCreate(int(info.uncompressed_size));
        if (bank == nullptr)
        {
            System::Print("Error: Not enough memory for the " + String::FromLong(int64_t(info.uncompressed_size)) +
                          " bytes of package file \"" + name + "\".");
            return nullptr;
        }
        bool intact;
        if (protectedmember)
        {
            int method = 0, level = 0;
            if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK)
            {
                delete bank;
                return nullptr;
            }
            intact = info.compressed_size <= uint64_t(INT32_MAX) && (method == 0 || method == Z_DEFLATED);
            std::vector<unsigned char> raw;
            if (intact)
            {
                try
                {
                    raw.resize(size_t(info.compressed_size));
                }
                catch (const std::bad_alloc&)
                {
                    intact = false;
                }
            }
            if (intact) intact = unzReadCurrentFile(archive, raw.data(), unsigned(raw.size())) == int(raw.size());
            unzCloseCurrentFile(archive);
            intact = intact && UnpackProtected(raw, info, method, owner->password, bank);
            // Protected members have no check of their own once unpacked: their CRC is the test.
            intact = intact && crc32(0, reinterpret_cast<const Bytef*>(bank->buf), uInt(bank->size)) == info.crc;
            if (intact && bank->size > 100) owner->passwordverified = true;
        }
        else
        {
            if (unzOpenCurrentFile(archive) != UNZ_OK)
            {
                delete bank;
                return nullptr;
            }
            int got = bank->size > 0 ? unzReadCurrentFile(archive, bank->buf, unsigned(bank->size)) : 0;
            // minizip compares the CRC when the member was read to its end and reports a mismatch here.
            int closed = unzCloseCurrentFile(archive);
            intact = got == bank->size && closed == UNZ_OK;
        }
        if (!intact)
        {
            delete bank;
            return nullptr;
        }
        return BankStream::Create(bank, true);
    }
}
