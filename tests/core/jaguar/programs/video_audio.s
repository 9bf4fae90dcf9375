| The video program with the DSP's sine playing beside it.
        .set    WITH_AUDIO, 1
        .include "video.s"
