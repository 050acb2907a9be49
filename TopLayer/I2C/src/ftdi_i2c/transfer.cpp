// I2C_Transfer and I2C_TransferBatch: transactions of several messages,
// joined by repeated starts, carried in as few USB round trips as their size
// allows, with every acknowledge checked (tavrel_i2c.h; the rounds in
// transaction_round.h). A transaction is one batch of one.
#include <cstdint>
#include <cstring>

#include "bus_recovery.h"
#include "handle_lock.h"
#include "i2c.h"
#include "infra.h"
#include "mid.h"
#include "round_trip.h"
#include "stretch_wait.h"
#include "transaction_round.h"
#include "transfer_timing.h"

using namespace i2c_transfer;

namespace {

constexpr uint32_t MAX_MESSAGE_LENGTH = 65535;
constexpr uint32_t KNOWN_FLAGS = I2C_MSG_READ | I2C_MSG_TEN | I2C_MSG_RECV_LEN;
constexpr uint32_t MIN_BLOCK_COUNT = 1;
constexpr uint32_t MAX_BLOCK_COUNT = I2C_SMBUS_BLOCK_MAX;

bool isBlockRead(const I2C_Message& message) {
    return (message.flags & I2C_MSG_RECV_LEN) != 0;
}

FT_STATUS checkMessage(const I2C_Message& message) {
    if ((message.flags & ~KNOWN_FLAGS) != 0) return FT_INVALID_PARAMETER;
    if ((message.flags & I2C_MSG_TEN) != 0) return FT_NOT_SUPPORTED;
    if (message.address > MAX_DEVICE_ADDRESS) return FT_INVALID_PARAMETER;
    if (message.length > MAX_MESSAGE_LENGTH) return FT_INVALID_PARAMETER;
    const bool isRead = (message.flags & I2C_MSG_READ) != 0;
    if (isRead && message.length == 0) return FT_INVALID_PARAMETER;
    if (message.data == nullptr && message.length != 0) return FT_INVALID_PARAMETER;
    if (isBlockRead(message)) {
        // The count byte and a PEC byte are the only extra bytes a block has.
        if (!isRead || message.data[0] < 1 || message.data[0] > 2) return FT_INVALID_PARAMETER;
        if (message.length < message.data[0] + MAX_BLOCK_COUNT) return FT_INVALID_PARAMETER;
    }
    return FT_OK;
}

FT_STATUS checkTransaction(const I2C_Transaction& transaction) {
    if (transaction.messages == nullptr || transaction.count == 0) return FT_INVALID_PARAMETER;
    for (uint32_t i = 0; i < transaction.count; ++i) {
        const FT_STATUS status = checkMessage(transaction.messages[i]);
        if (status != FT_OK) return status;
    }
    return FT_OK;
}

uint32_t blockReadsIn(const I2C_Transaction& transaction) {
    uint32_t reads = 0;
    for (uint32_t i = 0; i < transaction.count; ++i)
        reads += isBlockRead(transaction.messages[i]);
    return reads;
}

// What the batch knows of each job beside the job itself.
struct JobOwner {
    uint32_t transaction;
    uint32_t
        firstMessage;  // the transaction's message that the job's first one is (or goes on with)
    uint32_t nextMessage;  // the transaction's message after the job's last
    uint8_t extra;         // for a job that holds: the extra bytes its block read expects
};

// The jobs of a batch and everything they point into, in one heap block
// (none for one transaction without block reads).
class BatchJobs {
  public:
    BatchJobs(I2C_Transaction* transactions, uint32_t count)
        : transactions_(transactions), count_(count) {}
    ~BatchJobs() {
        if (block_ != nullptr) Infra_Free(block_);
    }
    BatchJobs(const BatchJobs&) = delete;
    BatchJobs& operator=(const BatchJobs&) = delete;

    // One job for each transaction that passed its checks, and one more for
    // each block read in it; FT_INSUFFICIENT_RESOURCES when there is no room.
    FT_STATUS build();

    // After a job that holds read its count byte: the job that goes on with
    // the read, or the count's failure (the read ends there).
    FT_STATUS continueAfter(uint32_t held);
    // The jobs after `job` of the same transaction are not run.
    void dropRest(uint32_t job);

    Job* jobs() { return jobs_; }
    JobOutcome* outcomes() { return outcomes_; }
    const JobOwner& owner(uint32_t job) const { return owners_[job]; }
    uint32_t jobCount() const { return jobCount_; }

  private:
    // The job of transaction `t` that begins with its message `first` (0, or
    // a block read going on), up to and including its next block read.
    void fillJob(uint32_t job, uint32_t t, uint32_t first, I2C_Message* copies);

    I2C_Transaction* transactions_;
    uint32_t count_;
    void* block_ = nullptr;
    Job* jobs_ = nullptr;
    JobOutcome* outcomes_ = nullptr;
    JobOwner* owners_ = nullptr;
    uint32_t jobCount_ = 0;
    Job oneJob_{};
    JobOutcome oneOutcome_{};
    JobOwner oneOwner_{};
};

FT_STATUS BatchJobs::build() {
    uint32_t jobs = 0;
    uint32_t copied = 0;
    for (uint32_t t = 0; t < count_; ++t) {
        if (transactions_[t].status != FT_OK) continue;
        const uint32_t reads = blockReadsIn(transactions_[t]);
        jobs += 1 + reads;
        if (reads > 0) copied += transactions_[t].count + reads;
    }
    if (jobs == 1 && copied == 0) {
        jobs_ = &oneJob_;
        outcomes_ = &oneOutcome_;
        owners_ = &oneOwner_;
    } else if (jobs > 0) {
        const size_t size = jobs * (sizeof(Job) + sizeof(JobOutcome) + sizeof(JobOwner)) +
                            size_t{copied} * sizeof(I2C_Message);
        block_ = Infra_Malloc(size);
        if (block_ == nullptr) return FT_INSUFFICIENT_RESOURCES;
        auto* messages = static_cast<I2C_Message*>(block_);
        jobs_ = reinterpret_cast<Job*>(messages + copied);
        outcomes_ = reinterpret_cast<JobOutcome*>(jobs_ + jobs);
        owners_ = reinterpret_cast<JobOwner*>(outcomes_ + jobs);
    }

    I2C_Message* nextCopies = static_cast<I2C_Message*>(block_);
    for (uint32_t t = 0; t < count_; ++t) {
        if (transactions_[t].status != FT_OK) continue;
        const uint32_t reads = blockReadsIn(transactions_[t]);
        for (uint32_t phase = 0; phase <= reads; ++phase) {
            const uint32_t job = jobCount_++;
            jobs_[job] = Job{nullptr, 0, false, false};
            outcomes_[job] = JobOutcome{0, FT_OK};
            owners_[job] = JobOwner{t, 0, 0, 0};
        }
        if (reads == 0) {
            const uint32_t job = jobCount_ - 1;
            jobs_[job] = Job{transactions_[t].messages, transactions_[t].count, false, false};
            owners_[job].nextMessage = transactions_[t].count;
            continue;
        }
        // The jobs' messages follow each other in the copies: the first
        // job's now, each next one's after its block read has its count.
        fillJob(jobCount_ - 1 - reads, t, 0, nextCopies);
        nextCopies += transactions_[t].count + reads;
    }
    return FT_OK;
}

void BatchJobs::fillJob(uint32_t job, uint32_t t, uint32_t first, I2C_Message* copies) {
    const I2C_Transaction& transaction = transactions_[t];
    const bool continues = jobs_[job].continues;
    uint32_t m = first + (continues ? 1 : 0);
    uint32_t n = continues ? 1 : 0;
    while (m < transaction.count && !isBlockRead(transaction.messages[m])) {
        copies[n++] = transaction.messages[m++];
    }
    const bool holds = m < transaction.count;
    if (holds) {
        // The block read up to its count byte, which goes into data[0].
        const I2C_Message& read = transaction.messages[m];
        owners_[job].extra = read.data[0];
        copies[n++] = I2C_Message{read.address, I2C_MSG_READ, 1, read.data};
        ++m;
    }
    jobs_[job].messages = copies;
    jobs_[job].count = n;
    jobs_[job].holds = holds;
    owners_[job].firstMessage = first;
    owners_[job].nextMessage = m;
}

FT_STATUS BatchJobs::continueAfter(uint32_t held) {
    const JobOwner& owner = owners_[held];
    I2C_Message& read = transactions_[owner.transaction].messages[owner.nextMessage - 1];
    const uint32_t count = read.data[0];
    if (count < MIN_BLOCK_COUNT || count > MAX_BLOCK_COUNT) {
        read.length = 1;
        return I2C_STATUS_BLOCK_COUNT_ERROR;
    }
    const uint32_t rest = count + owner.extra - 1;
    read.length = 1 + rest;
    const uint32_t next = held + 1;
    // The job that goes on with the read, its messages after the held job's:
    // its first message is the rest of the read.
    I2C_Message* copies = jobs_[held].messages + jobs_[held].count;
    copies[0] = I2C_Message{read.address, I2C_MSG_READ, rest, read.data + 1};
    jobs_[next].continues = true;
    fillJob(next, owner.transaction, owner.nextMessage - 1, copies);
    return FT_OK;
}

void BatchJobs::dropRest(uint32_t job) {
    const uint32_t t = owners_[job].transaction;
    for (uint32_t next = job + 1; next < jobCount_ && owners_[next].transaction == t; ++next) {
        jobs_[next].count = 0;
    }
}

// One round: its stream and its answers in one heap block for the call.
// `sent` tells whether anything went to the driver.
FT_STATUS runRound(FT_HANDLE handle, BatchJobs& batch, const TransferTiming& timing,
                   const Round& round, bool* sent) {
    *sent = false;
    // The wait points first, so that they sit aligned in the block.
    const size_t waitsSize = size_t{round.waitCount} * sizeof(WaitPoint);
    auto* block = static_cast<uint8_t*>(
        Infra_Malloc(waitsSize + size_t{round.streamLength} + round.replyLength));
    if (block == nullptr) return FT_INSUFFICIENT_RESOURCES;
    *sent = true;
    auto* waits = reinterpret_cast<WaitPoint*>(block);
    uint8_t* stream = block + waitsSize;
    uint8_t* reply = stream + round.streamLength;
    const Framing framing = nextFraming();
    StreamWriter out(stream, waits);
    writeRound(out, batch.jobs(), timing, round, framing);

    bool byDriver = false;
    const FT_STATUS status =
        timing.stretching
            ? stretchRoundTrip(handle, timing, stream, round.streamLength, reply, round.replyLength,
                               framing, waits, round.waitCount, &byDriver)
            : roundTrip(handle, stream, round.streamLength, reply, round.replyLength, framing);
    if (status == FT_OK) takeAnswers(batch.jobs(), round, timing, reply, batch.outcomes());
    Infra_Free(block);
    return status;
}

Cursor firstJobFrom(const Job* jobs, uint32_t jobCount, uint32_t job) {
    while (job < jobCount && jobs[job].count == 0)
        ++job;
    return {job, 0, 0};
}

// Runs the jobs round after round. A failure on the bus ends its own job
// (and its transaction) only; a failure of the driver, or a bus that cannot
// be freed, ends the batch: its status comes back, and the jobs it did not
// reach keep no outcome.
FT_STATUS runJobs(FT_HANDLE handle, BatchJobs& batch, const TransferTiming& timing,
                  uint32_t* reached) {
    Job* jobs = batch.jobs();
    JobOutcome* outcomes = batch.outcomes();
    const uint32_t jobCount = batch.jobCount();
    Cursor at = firstJobFrom(jobs, jobCount, 0);
    *reached = 0;
    while (at.job < jobCount) {
        const Round round = planRound(jobs, jobCount, timing, at);
        bool sent = false;
        const FT_STATUS status = runRound(handle, batch, timing, round, &sent);
        // The jobs that the round carried (a job that continues a block read
        // is filled in below, after them: it is not one of them).
        const uint32_t last = round.lastJob + 1;
        *reached = last;
        if (status != FT_OK) {
            for (uint32_t job = round.begin.job; job < last && job < jobCount; ++job) {
                if (outcomes[job].failure == FT_OK) outcomes[job].failure = status;
                batch.dropRest(job);
            }
            // A heap failure at the start of a job sent nothing.
            const bool nothingSent = !sent && round.begin.message == 0 && round.begin.item == 0;
            // Nothing is recovered on a chip that is gone.
            if (!nothingSent && status != I2C_STATUS_UNPLUGGED) recoverBus(handle, timing);
            return status;
        }

        // Which jobs left the bus inside a transaction, or found it held.
        bool recover = false;
        Cursor next = round.end;
        for (uint32_t job = round.begin.job; job < last && job < jobCount; ++job) {
            if (jobs[job].count == 0) continue;
            const bool unfinished = endsInside(round, job);
            if (outcomes[job].failure == FT_OK && jobs[job].holds && !unfinished) {
                // A job that holds ends its round: the one that goes on with
                // its read comes next.
                outcomes[job].failure = batch.continueAfter(job);
                if (outcomes[job].failure == FT_OK) next = {job + 1, 0, 0};
            }
            if (outcomes[job].failure == FT_OK) continue;
            batch.dropRest(job);
            if (unfinished || jobs[job].holds || outcomes[job].failure == FT_OTHER_ERROR) {
                recover = true;
            }
        }
        if (recover) {
            const FT_STATUS freed = recoverBus(handle, timing);
            if (freed != FT_OK) return freed;
        }
        at = next;
        if (at.job < jobCount && outcomes[at.job].failure != FT_OK) {
            at = firstJobFrom(jobs, jobCount, at.job + 1);
        }
    }
    Mid_NoteBusSettled(handle, true);
    return FT_OK;
}

// Each transaction's outcome from its jobs'.
void reportOutcomes(I2C_Transaction* transactions, BatchJobs& batch, FT_STATUS stopped,
                    uint32_t reached) {
    const JobOutcome* outcomes = batch.outcomes();
    uint32_t seen = UINT32_MAX;
    for (uint32_t job = 0; job < batch.jobCount(); ++job) {
        const JobOwner& owner = batch.owner(job);
        I2C_Transaction& transaction = transactions[owner.transaction];
        if (owner.transaction != seen) {
            seen = owner.transaction;
            transaction.status = job < reached ? FT_OK : stopped;
            transaction.completed = 0;
        }
        if (transaction.status != FT_OK) continue;
        if (outcomes[job].completed > 0) {
            transaction.completed = owner.firstMessage + outcomes[job].completed;
        }
        if (outcomes[job].failure != FT_OK) transaction.status = outcomes[job].failure;
    }
}

// The batch on an initialised channel whose transactions passed their checks
// (the others carry their status already): the call's own status.
FT_STATUS runBatch(FT_HANDLE handle, const Mid_HandleRecord& channel, I2C_Transaction* transactions,
                   uint32_t count) {
    const TransferTiming timing = transferTiming(channel);
    BatchJobs batch(transactions, count);
    FT_STATUS status = batch.build();
    if (status == FT_OK) status = prepareBus(handle, timing);
    if (status == FT_OK) status = emptyReceiveQueue(handle);
    if (status != FT_OK) {
        for (uint32_t t = 0; t < count; ++t) {
            if (transactions[t].status == FT_OK) transactions[t].status = I2C_STATUS_NOT_RUN;
        }
        return status;
    }

    uint32_t reached = 0;
    status = runJobs(handle, batch, timing, &reached);
    reportOutcomes(transactions, batch, status == FT_OK ? FT_OK : I2C_STATUS_NOT_RUN, reached);
    return status;
}

bool initialisedChannel(FT_HANDLE handle, Mid_HandleRecord* channel) {
    return Mid_LookUpHandle(handle, channel) && channel->initialised && channel->clockRate != 0;
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_Transfer(FT_HANDLE handle, I2C_Message* messages,
                                             uint32_t count, uint32_t* completed) {
    if (completed != nullptr) *completed = 0;
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    const mid::HandleLock lock(handle);
    const mid::LearnsUnplugging learns(handle);
    if (Mid_KnownUnplugged(handle)) return I2C_STATUS_UNPLUGGED;
    Mid_HandleRecord channel{};
    if (!initialisedChannel(handle, &channel)) return FT_INVALID_PARAMETER;
    if (messages == nullptr) return FT_INVALID_PARAMETER;
    if (count == 0) return FT_INVALID_PARAMETER;
    I2C_Transaction transaction{messages, count, FT_OK, 0};
    const FT_STATUS checked = checkTransaction(transaction);
    if (checked != FT_OK) return checked;

    const FT_STATUS status = runBatch(handle, channel, &transaction, 1);
    if (completed != nullptr) *completed = transaction.completed;
    // What stopped the batch is this transaction's failure too.
    return status != FT_OK ? status : transaction.status;
}

extern "C" TAVREL_API FT_STATUS I2C_TransferBatch(FT_HANDLE handle, I2C_Transaction* transactions,
                                                  uint32_t count) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr || transactions == nullptr || count == 0) return FT_INVALID_PARAMETER;
    const mid::HandleLock lock(handle);
    const mid::LearnsUnplugging learns(handle);
    if (Mid_KnownUnplugged(handle)) {
        for (uint32_t t = 0; t < count; ++t) {
            transactions[t].status = I2C_STATUS_NOT_RUN;
            transactions[t].completed = 0;
        }
        return I2C_STATUS_UNPLUGGED;
    }
    Mid_HandleRecord channel{};
    if (!initialisedChannel(handle, &channel)) return FT_INVALID_PARAMETER;
    for (uint32_t t = 0; t < count; ++t) {
        transactions[t].completed = 0;
        transactions[t].status = checkTransaction(transactions[t]);
    }
    return runBatch(handle, channel, transactions, count);
}
