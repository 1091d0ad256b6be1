#!/bin/sh
# Writes the MP4 fixtures of the media reader tests with Debian's ffmpeg 5.1 and the packet
# lists ffprobe gives for each (read without edit lists, as the reader does), then the
# Python-built variants. Run from this folder. The three mp4_h264*.mp4 files are copies of
# the shared fixtures (testsrc 320x240 at 15 fps and a 440 Hz sine, 2 s).
set -e
F="ffmpeg -hide_banner -loglevel error -y -bitexact"
V="-f lavfi -i testsrc=size=64x48:rate=10"
A="-f lavfi -i sine=frequency=440:sample_rate=22050"
T="-t 1"
printf '1\n00:00:00,000 --> 00:00:00,400\nfirst line\n\n2\n00:00:00,500 --> 00:00:00,900\nsecond line\n' > subs.srt
$F $V -i subs.srt $T -c:v libx264 -pix_fmt yuv420p -c:s mov_text mp4_h264_text.mp4
# Three seconds with a keyframe every second and three subtitles, for the file source's seeks.
printf '1\n00:00:00,000 --> 00:00:00,400\nfirst\n\n2\n00:00:01,200 --> 00:00:01,800\nsecond\n\n3\n00:00:02,100 --> 00:00:02,900\nthird\n' > subs3.srt
$F -f lavfi -i testsrc=size=160x120:rate=10 -i subs3.srt -t 3 -c:v libx264 -g 10 -keyint_min 10 -sc_threshold 0 -b:v 200k -maxrate 200k -bufsize 100k -vf noise=alls=30:allf=t -pix_fmt yuv420p -c:s mov_text mp4_h264_text_keys.mp4
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Opening\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Closing\n' > chapters.txt
$F $V -i chapters.txt -map 0 -map_chapters 1 $T -c:v libx264 -pix_fmt yuv420p mp4_h264_chapters.mp4
$F -f lavfi -i color=red:size=16x16 -frames:v 1 cover1.jpg
$F -f lavfi -i color=blue:size=16x16 -frames:v 1 cover2.jpg
$F $A -i cover1.jpg -i cover2.jpg $T -map 0 -map 1 -map 2 -c:a aac -c:v:0 copy -c:v:1 copy \
   -disposition:v:0 attached_pic -disposition:v:1 attached_pic \
   -metadata title="Little tune" -metadata artist="Test Band" -metadata track=3/9 mp4_aac_tags.m4a
$F $V $A $T -c:v libx264 -pix_fmt yuv420p -c:a aac -f 3gp -metadata title="Small title" mp4_h264_aac.3gp
rm -f subs.srt subs3.srt chapters.txt cover1.jpg cover2.jpg
python3 make_boxes.py
for f in *.mp4 *.m4a *.3gp; do
  ffprobe -v error -ignore_editlist 1 -show_entries "packet=stream_index,pts,dts,size,pos,flags:stream=index,codec_type,codec_name,time_base,width,height,sample_rate,channels,extradata_size" -of json "$f" > "$f.json"
done
